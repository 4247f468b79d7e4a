#pragma once
// What the service knows of its own work, for monitoring: the record of the
// last tick (when it ran, how each pass ended, what each pass did) and the
// totals since the process started. The pass fills them; after every tick
// they are written to Logs/ (see PublicacaoTick.h).
#include "base/DateTime.h"
#include "flows/Fluxos.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norva::service {

// How one pass ended and what it did.
struct ResultadoPasso {
  std::string tipo;    // the type code
  // An error ended the pass, or a flow's walk (the rest of it left for later).
  bool falhou = false;
  // The pass's "erro ao criar ciclo: " line, or the line of the error the
  // flow's walk ended on.
  std::string erro;
  flows::ContagemFluxo contagem;
  // Documents the upload walk read and left unsent (no batch id came back):
  // still pending after the pass. Unknown when the walk did not reach the end
  // of its selection (a stop request, an error).
  std::optional<std::int64_t> pendentes;
  // The line of the last authentication that did not work in the pass (a
  // token request that brought no token, a 401); empty when none.
  std::string falhaAutenticacao;
  // The verdicts the pass's confirmations committed, in their order.
  std::vector<flows::Veredito> vereditos;
};

struct RegistroTick {
  std::int32_t ciclo = 0;
  base::DateTime inicio;
  base::DateTime fim;
  std::chrono::milliseconds intervalo{0};  // the timer's interval while it ran
  std::vector<ResultadoPasso> passos;      // in the order they ran
};

// Totals per type code since the process started.
struct TotaisTipo {
  flows::ContagemFluxo contagem;
  std::int64_t passesFalhos = 0;
  // The pending count of the type code's last pass (see ResultadoPasso).
  std::optional<std::int64_t> pendentes;
};

// A verdict or an error line as the status page lists them: when the pass
// that brought it ended, and its type code.
struct VereditoRegistrado {
  base::DateTime quando;
  std::string tipo;
  flows::Veredito veredito;
};
struct ErroRegistrado {
  base::DateTime quando;
  std::string tipo;
  std::string linha;  // as the operation log has it
};

// What the passes that ended within one clock hour did, all type codes
// together (the status page's chart of the last 24 hours).
struct HoraMonitorada {
  std::int64_t hora = 0;  // hours since 1970-01-01 00:00 UTC
  std::int64_t enviados = 0;
  std::int64_t confirmados = 0;
  std::int64_t rejeitados = 0;
  std::int64_t passesFalhos = 0;
};

// How many of each the record keeps: a page's worth, whatever the uptime.
inline constexpr std::size_t kUltimosVereditos = 20;
inline constexpr std::size_t kUltimosErros = 10;
inline constexpr std::size_t kHorasMonitoradas = 24;

struct Monitoramento {
  RegistroTick ultimoTick;
  bool houveTick = false;                     // whether a tick has ended yet
  std::map<std::string, TotaisTipo> totais;   // by type code
  std::deque<VereditoRegistrado> ultimosVereditos;  // newest last
  std::deque<ErroRegistrado> ultimosErros;          // newest last
  std::deque<HoraMonitorada> horas;                 // oldest first, the last 24 hours at most
};

}  // namespace norva::service

namespace norva::service {

// A tick begins: the record of the last one is replaced.
void iniciaTick(Monitoramento& m, std::int32_t ciclo, const base::DateTime& inicio,
                std::chrono::milliseconds intervalo);
void encerraTick(Monitoramento& m, const base::DateTime& fim);
// A pass ended (at base::now()): its result joins the tick's record, the
// totals, the last verdicts and errors, and the hour's counts.
void registraPasso(Monitoramento& m, ResultadoPasso resultado);

}  // namespace norva::service
