#pragma once
// The faults of a soak run, drawn from a seed so that a run that found
// something can be run again the same way: which route of the stand-in
// misbehaves and how (statuses 500, 503 and 429, a malformed JSON answer, an
// answer held back), when faults are cleared again, how long held answers
// wait before they are let go (always well inside the service's exchange
// time-out, so the service sees a late answer, never a time-out), and when
// and how many new pending documents arrive.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace norva::bench::soak {

struct Falha {
  std::string rota;  // token, info, enable, upload, status
  std::string tipo;  // status, malformed-json, stall
  int status = 0;    // for tipo "status"
  std::string descricao() const;
};

struct Acao {
  enum class Tipo { Liga, DesligaRota, DesligaTudo };
  Tipo tipo = Tipo::DesligaTudo;
  Falha falha;  // Liga: the fault; DesligaRota: its route
};

class Caos {
 public:
  explicit Caos(std::uint32_t semente) : rng_(semente) {}

  Acao proxima();
  // Until the next action.
  std::chrono::milliseconds intervaloAcao();
  // Until held answers are let go: from half a second to a third of the
  // service's exchange time-out.
  std::chrono::milliseconds intervaloLiberacao(std::chrono::seconds tempoRequisicao);
  // Until the next new documents, and how many, and of which type code.
  std::chrono::milliseconds intervaloInsercao();
  int documentosNovos();
  std::string tipoEmissao();

 private:
  int entre(int a, int b);
  std::mt19937 rng_;
};

}  // namespace norva::bench::soak
