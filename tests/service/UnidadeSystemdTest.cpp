// The systemd unit shipped in deploy/ against the service's own time limits:
// a stop request ends the pass after the row in hand, and systemd kills the
// service when its stop time-out runs out first, after an accepted upload and
// before the commit that records it, so the document goes up twice at the
// next start.
#include "api/Http.h"
#include "db/TIDatabase.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

namespace norva::service {
namespace {

// The value of `chave` in the unit's text (the last one wins, as in systemd);
// empty when it is absent.
std::string valorDaUnidade(const std::string& texto, const std::string& chave) {
  std::istringstream in(texto);
  std::string linha;
  std::string valor;
  while (std::getline(in, linha)) {
    if (linha.starts_with(chave + "=")) valor = linha.substr(chave.size() + 1);
  }
  return valor;
}

TEST(UnidadeSystemd, TempoDeParadaCobreOPiorCasoDeUmaLinha) {
  const std::string unidade = testing::readFile(NORVA_UNIDADE_SYSTEMD);
  const std::string valor = valorDaUnidade(unidade, "TimeoutStopSec");
  ASSERT_FALSE(valor.empty()) << "no TimeoutStopSec in the unit";
  ASSERT_TRUE(std::all_of(valor.begin(), valor.end(), [](char c) { return c >= '0' && c <= '9'; }))
      << "TimeoutStopSec in plain seconds, not '" << valor << "'";
  const std::chrono::seconds tempoDeParada(std::stoll(valor));

  // The slower of the database layer's limits, for every statement the row
  // and the close of its pass may wait on: the update, the log row, the
  // row's commit, the pass's last commit and the disconnect.
  const db::TTILimitesTempo limites;
  const auto porComando = std::max(limites.Firebird, limites.Outros);
  const auto piorCaso = api::TemposLimite{}.total            // the upload exchange
                        + std::chrono::milliseconds(500)     // the pause before the commit
                        + 5 * porComando;
  EXPECT_GE(tempoDeParada, piorCaso) << "one row may take " << piorCaso.count() << " ms";
}

}  // namespace
}  // namespace norva::service
