#pragma once
// One soak run on a set-up scenario: the service starts and runs while the
// stand-in's faults come and go and new documents arrive; it is looked at
// every few seconds. Then the faults stop, the service must make progress
// again and stop cleanly, and nothing may have been lost or sent more than
// twice (tests/faults/Invariante.h, from a snapshot taken before the start).
#include "bench/soak/Cenario.h"
#include "bench/soak/Veredito.h"
#include "tests/faults/Invariante.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace norva::bench::soak {

struct OpcoesRodada {
  std::chrono::seconds duracao{1800};
  std::chrono::milliseconds intervaloAmostra{10000};
  std::chrono::seconds aquecimento{180};
  std::uint32_t semente = 1;
  // A progress line this often.
  std::chrono::seconds intervaloProgresso{60};
};

struct ResultadoRodada {
  std::vector<Amostra> amostras;
  std::map<std::string, int> acoes;  // faults switched on, by route and kind; clearings; releases
  int documentosNovos = 0;
  std::optional<int> morreu;         // the service's exit status, when it ended by itself
  bool interrompida = false;
  // After the faults: whether it made progress, and in how long.
  bool progrediu = false;
  double segundosAteProgresso = 0;
  // Its stop: the exit status (none: it did not stop in time) and how long.
  std::optional<int> estadoParada;
  double segundosParada = 0;
  std::optional<testing::invariante::Resultado> conferencia;
  bool ok(const Veredito& v) const;
};

// Runs the soak; `parar` ends it early (a signal). Progress lines go to `log`.
ResultadoRodada executaRodada(Cenario& cenario, const OpcoesRodada& opcoes, const std::atomic<bool>& parar,
                              std::ostream& log);

}  // namespace norva::bench::soak
