/*
 * Formats a soak run's results as fixed-width text: a table of sampled measures over time, a
 * per-measure summary with its growth verdict, and the outcome of the fault round. The list from
 * medidas() supplies the column headings and, through a pointer to member, each sample's values.
 * The header and rows of the evolution table therefore always line up.
 */
#include "bench/soak/Relatorio.h"

#include <algorithm>
#include <iomanip>

namespace norva::bench::soak {
namespace {

// A column is as wide as the measure's name, but at least 9 characters, so short names still leave
// room for values.
int largura(const Medida& m) { return std::max<int>(static_cast<int>(m.nome.size()), 9); }

}  // namespace

void imprimeEvolucao(std::ostream& out, const std::vector<Amostra>& amostras, std::size_t linhas) {
  // With no samples nothing is printed, not even the header.
  if (amostras.empty()) return;
  out << "\n" << std::setw(7) << "time s";
  for (const auto& m : medidas()) out << "  " << std::setw(largura(m)) << m.nome;
  out << "\n";
  const std::size_t n = amostras.size();
  // When there are fewer samples than requested lines, every sample is printed.
  const std::size_t passos = std::min(linhas, n);
  std::size_t anterior = n;
  for (std::size_t k = 0; k < passos; ++k) {
    // Indices spread evenly from the first sample to the last. With 100 samples and 12 lines, k=1
    // gives 99/11=9 and k=11 gives 99, so rows 0, 9, 18 and so on up to 99 are printed. A single
    // step prints the last sample alone.
    const std::size_t i = passos == 1 ? n - 1 : k * (n - 1) / (passos - 1);
    // Skips an index already printed, so no sample appears twice.
    if (i == anterior) continue;
    anterior = i;
    const Amostra& a = amostras[i];
    out << std::setw(7) << static_cast<long>(a.segundos);
    // m.campo points to the Amostra member this measure reads.
    for (const auto& m : medidas()) out << "  " << std::setw(largura(m)) << a.*m.campo;
    out << "\n";
  }
}

void imprimeVeredito(std::ostream& out, const Veredito& v, double aquecimentoSegundos) {
  out << "\n"
      << std::left << std::setw(17) << "measure" << std::right << std::setw(10) << "first" << std::setw(10)
      << "median" << std::setw(10) << "last" << std::setw(10) << "max" << std::setw(12) << "1st quarter"
      << std::setw(12) << "last quart." << std::setw(10) << "limit"
      << "  verdict\n";
  for (const auto& j : v.julgamentos) {
    out << std::left << std::setw(17) << j.medida->nome << std::right << std::setw(10) << j.primeiro
        << std::setw(10) << j.mediana << std::setw(10) << j.ultimo << std::setw(10) << j.maximo;
    // The quarter columns and the verdict appear only for judged measures, and only when the run
    // had enough samples; otherwise the row ends after max.
    if (j.medida->julgada && v.conclusivo) {
      out << std::setw(12) << j.basePrimeiroQuarto << std::setw(12) << j.ultimoQuarto << std::setw(10) << j.limite
          << "  " << (j.cresceu ? "GROWING" : "flat");
    }
    out << "\n";
  }
  // An inconclusive run reports how many samples were judged against kMinimoAmostras and skips the
  // note on quarters.
  if (!v.conclusivo) {
    out << "too few samples after the warm-up of " << aquecimentoSegundos << " s to judge (" << v.amostrasJulgadas
        << ", at least " << kMinimoAmostras << ")\n";
    return;
  }
  // The quarter size uses integer division: 50 judged samples give quarters of 12.
  out << "(quarters of " << v.amostrasJulgadas / 4 << " samples after a warm-up of " << aquecimentoSegundos
      << " s; memory and descriptors by the quarter's median, connections by its highest value)\n";
}

void imprimeRodada(std::ostream& out, const ResultadoRodada& r) {
  out << "\nfaults:";
  // Actions print in the key order of the map, each followed by its count.
  for (const auto& [acao, vezes] : r.acoes) out << " " << acao << " x" << vezes << ";";
  out << "\nnew documents during the run: " << r.documentosNovos << "\n";
  // When the service ended on its own, the progress, stop and loss lines are left out.
  if (r.morreu) {
    out << "the service ended by itself, exit status " << *r.morreu << "\n";
    return;
  }
  if (r.interrompida) out << "the run was interrupted\n";
  else if (r.progrediu)
    out << "after the faults: progress within " << std::fixed << std::setprecision(1) << r.segundosAteProgresso
        << " s\n";
  else
    out << "after the faults: NO progress within two minutes\n";
  if (r.estadoParada)
    out << "stop (SIGTERM): exit status " << *r.estadoParada << " after " << std::fixed << std::setprecision(1)
        << r.segundosParada << " s\n";
  else
    out << "stop (SIGTERM): it did NOT end within a minute and was killed\n";
  // Without a verification result, as after an interruption, the report ends here.
  if (!r.conferencia) return;
  const auto& c = *r.conferencia;
  out << "nothing lost: " << (c.violacoes.empty() ? "ok" : std::to_string(c.violacoes.size()) + " PROBLEMS") << ", "
      << c.duplicados.size() << " rows received twice\n";
  constexpr std::size_t kMostrados = 20;
  // Violations and duplicates each show at most 20 entries, followed by an ellipsis when there are
  // more.
  for (const auto* lista : {&c.violacoes, &c.duplicados}) {
    for (std::size_t i = 0; i < lista->size() && i < kMostrados; ++i) out << "  " << (*lista)[i] << "\n";
    if (lista->size() > kMostrados) out << "  ...\n";
  }
}

}  // namespace norva::bench::soak
