#pragma once
// What the service knows of its own work, for monitoring: the record of the
// last tick (when it ran, how each pass ended, what each pass did) and the
// totals since the process started. The pass fills them; after every tick
// they are written to Logs/ (see PublicacaoTick.h).
#include "base/DateTime.h"
#include "flows/Fluxos.h"

#include <chrono>
#include <cstdint>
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

struct Monitoramento {
  RegistroTick ultimoTick;
  bool houveTick = false;                     // whether a tick has ended yet
  std::map<std::string, TotaisTipo> totais;   // by type code
};

}  // namespace norva::service

namespace norva::service {

// A tick begins: the record of the last one is replaced.
void iniciaTick(Monitoramento& m, std::int32_t ciclo, const base::DateTime& inicio,
                std::chrono::milliseconds intervalo);
void encerraTick(Monitoramento& m, const base::DateTime& fim);
// A pass ended: its result joins the tick's record and the totals.
void registraPasso(Monitoramento& m, ResultadoPasso resultado);

}  // namespace norva::service
