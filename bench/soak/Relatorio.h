#pragma once
// The soak's report: the measures over time, each measure's first, median,
// last and highest value with its verdict, what the faults were, how the
// service came out of them, and whether anything was lost.
#include "bench/soak/Rodada.h"
#include "bench/soak/Veredito.h"

#include <ostream>

namespace norva::bench::soak {

// About `linhas` samples evenly spread over the run, the first and last among them.
void imprimeEvolucao(std::ostream& out, const std::vector<Amostra>& amostras, std::size_t linhas = 12);
void imprimeVeredito(std::ostream& out, const Veredito& v, double aquecimentoSegundos);
void imprimeRodada(std::ostream& out, const ResultadoRodada& r);

}  // namespace norva::bench::soak
