/*
 * Every fault and wait comes from one seeded Mersenne Twister through entre, so a run repeats only
 * when the same seed meets the same order of calls. proxima picks an action and its fault; the
 * other methods pick waits, counts and type codes.
 */
#include "bench/soak/Caos.h"

#include <algorithm>
#include <array>

namespace norva::bench::soak {

std::string Falha::descricao() const {
  return rota + " " + (tipo == "status" ? std::to_string(status) : tipo);
}

// Both ends are included: entre(1, 8) yields any of eight values.
int Caos::entre(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }

Acao Caos::proxima() {
  // Uploads and status queries run all the time; the token and activation
  // routes only when the token is renewed, so they are drawn less often.
  static constexpr std::array<const char*, 10> rotas = {"upload", "upload", "upload", "status", "status",
                                                         "status", "token",  "info",   "enable", "upload"};
  static constexpr std::array<int, 3> statuses = {500, 503, 429};
  Acao a;
  // Of eight draws, 1–5 set a fault (5/8), 6–7 clear one route (2/8) and 8 clears every route.
  const int sorte = entre(1, 8);
  if (sorte <= 5) {
    a.tipo = Acao::Tipo::Liga;
    a.falha.rota = rotas[static_cast<std::size_t>(entre(0, static_cast<int>(rotas.size()) - 1))];
    // Three of five draws give a status fault, one malformed JSON and one a stall.
    switch (entre(0, 4)) {
      case 0:
      case 1:
      case 2:
        a.falha.tipo = "status";
        a.falha.status = statuses[static_cast<std::size_t>(entre(0, 2))];
        break;
      case 3:
        a.falha.tipo = "malformed-json";
        break;
      default:
        a.falha.tipo = "stall";
        break;
    }
  } else if (sorte <= 7) {
    a.tipo = Acao::Tipo::DesligaRota;
    a.falha.rota = rotas[static_cast<std::size_t>(entre(0, static_cast<int>(rotas.size()) - 1))];
  } else {
    a.tipo = Acao::Tipo::DesligaTudo;
  }
  return a;
}

std::chrono::milliseconds Caos::intervaloAcao() { return std::chrono::milliseconds(entre(1000, 6000)); }

std::chrono::milliseconds Caos::intervaloLiberacao(std::chrono::seconds tempoRequisicao) {
  // A 30 s time-out gives 500–10000 ms; below 1.8 s the floor of 600 keeps the range above 500.
  const int teto = std::max(600, static_cast<int>(std::chrono::milliseconds(tempoRequisicao).count() / 3));
  return std::chrono::milliseconds(entre(500, teto));
}

std::chrono::milliseconds Caos::intervaloInsercao() { return std::chrono::milliseconds(entre(4000, 15000)); }

int Caos::documentosNovos() { return entre(1, 4); }

std::string Caos::tipoEmissao() { return std::to_string(entre(0, 3)); }

}  // namespace norva::bench::soak
