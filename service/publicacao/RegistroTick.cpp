/*
 * Keeps the monitoring record up to date as a tick runs. The calls come in order: iniciaTick,
 * registraPasso once per pass, then encerraTick. registraPasso feeds the totals, the bounded lists
 * of recent verdicts and errors, and the hourly buckets.
 */
#include "service/publicacao/RegistroTick.h"

#include "base/Runtime.h"

#include <cmath>
#include <utility>

namespace norva::service {

void iniciaTick(Monitoramento& m, std::int32_t ciclo, const base::DateTime& inicio,
                std::chrono::milliseconds intervalo) {
  // The previous tick's passes are dropped. fim starts equal to inicio, so the duration reads zero
  // until encerraTick is called.
  m.ultimoTick = RegistroTick{};
  m.ultimoTick.ciclo = ciclo;
  m.ultimoTick.inicio = inicio;
  m.ultimoTick.fim = inicio;
  m.ultimoTick.intervalo = intervalo;
}

void encerraTick(Monitoramento& m, const base::DateTime& fim) {
  m.ultimoTick.fim = fim;
  m.houveTick = true;
}

void registraPasso(Monitoramento& m, ResultadoPasso resultado) {
  // operator[] creates zeroed totals the first time a type code is seen.
  TotaisTipo& total = m.totais[resultado.tipo];
  total.contagem += resultado.contagem;
  if (resultado.falhou) ++total.passesFalhos;
  // The pending count is replaced, not added, so a pass with an unknown count also clears the
  // earlier one.
  total.pendentes = resultado.pendentes;

  const base::DateTime agora = base::now();
  // Once the list reaches its limit, each new verdict pushes out the oldest one, keeping the
  // newest 20.
  for (const flows::Veredito& v : resultado.vereditos) {
    m.ultimosVereditos.push_back({agora, resultado.tipo, v});
    if (m.ultimosVereditos.size() > kUltimosVereditos) m.ultimosVereditos.pop_front();
  }
  // The error line and the authentication failure each become their own entry, so one pass can add
  // two.
  for (const std::string* linha : {&resultado.erro, &resultado.falhaAutenticacao}) {
    if (linha->empty()) continue;
    m.ultimosErros.push_back({agora, resultado.tipo, *linha});
    if (m.ultimosErros.size() > kUltimosErros) m.ultimosErros.pop_front();
  }
  // The hour is floor(seconds / 3600): 7200.5 seconds falls in hour 2.
  const auto hora = static_cast<std::int64_t>(std::floor(base::unixSeconds(agora) / 3600.0));
  // A new bucket is opened only when this hour differs from the newest bucket's hour.
  if (m.horas.empty() || m.horas.back().hora != hora) m.horas.push_back({hora});
  HoraMonitorada& h = m.horas.back();
  h.enviados += resultado.contagem.documentosEnviados + resultado.contagem.baixasEnviadas;
  h.confirmados += resultado.contagem.documentosConfirmados + resultado.contagem.baixasConfirmadas;
  h.rejeitados += resultado.contagem.documentosRejeitados + resultado.contagem.baixasRejeitadas;
  if (resultado.falhou) ++h.passesFalhos;
  // A clock set back leaves older hours after newer ones: only the age of
  // the front one is judged, which keeps the list short all the same.
  while (!m.horas.empty() && m.horas.front().hora <= hora - static_cast<std::int64_t>(kHorasMonitoradas)) {
    m.horas.pop_front();
  }
  while (m.horas.size() > kHorasMonitoradas) m.horas.pop_front();
  // The result is moved last because the steps above still read its fields.
  m.ultimoTick.passos.push_back(std::move(resultado));
}

}  // namespace norva::service
