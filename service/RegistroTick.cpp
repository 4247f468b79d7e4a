/*
 * Keeps the monitoring record. iniciaTick replaces the last tick's record, registraPasso appends
 * each pass and adds it into its type's totals, and encerraTick stamps the end.
 */
#include "service/RegistroTick.h"

#include <utility>

namespace norva::service {

void iniciaTick(Monitoramento& m, std::int32_t ciclo, const base::DateTime& inicio,
                std::chrono::milliseconds intervalo) {
  m.ultimoTick = RegistroTick{};
  m.ultimoTick.ciclo = ciclo;
  m.ultimoTick.inicio = inicio;
  // Until encerraTick runs, the end equals the start.
  m.ultimoTick.fim = inicio;
  m.ultimoTick.intervalo = intervalo;
}

void encerraTick(Monitoramento& m, const base::DateTime& fim) {
  m.ultimoTick.fim = fim;
  m.houveTick = true;
}

void registraPasso(Monitoramento& m, ResultadoPasso resultado) {
  TotaisTipo& total = m.totais[resultado.tipo];
  total.contagem += resultado.contagem;
  if (resultado.falhou) ++total.passesFalhos;
  // Replaced, not added: the totals keep the last pass's value, including an unknown one.
  total.pendentes = resultado.pendentes;
  m.ultimoTick.passos.push_back(std::move(resultado));
}

}  // namespace norva::service
