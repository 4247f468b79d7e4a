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
#include <vector>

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

// Every value of `chave` in the unit's text, in order.
std::vector<std::string> valoresDaUnidade(const std::string& texto, const std::string& chave) {
  std::istringstream in(texto);
  std::string linha;
  std::vector<std::string> valores;
  while (std::getline(in, linha)) {
    if (linha.starts_with(chave + "=")) valores.push_back(linha.substr(chave.size() + 1));
  }
  return valores;
}

// The service runs confined: it may write its own home folder and nothing
// else, as a user of its own, without privileges, reaching only the network
// families it uses and the system calls of an ordinary service.
TEST(UnidadeSystemd, ConfinaOServicoASuaPastaEAoSeuUsuario) {
  const std::string unidade = testing::readFile(NORVA_UNIDADE_SYSTEMD);
  const struct {
    const char* chave;
    const char* valor;
  } esperadas[] = {
      {"Type", "notify"},
      {"ExecStart", "/usr/bin/norva-integra run --home /var/lib/norva-integra/%i"},
      {"User", "norva"},
      {"Group", "norva"},
      {"ReadWritePaths", "/var/lib/norva-integra/%i"},
      {"ProtectSystem", "strict"},
      {"ProtectHome", "yes"},
      {"PrivateTmp", "yes"},
      {"NoNewPrivileges", "yes"},
      {"RestrictAddressFamilies", "AF_UNIX AF_INET AF_INET6"},
      {"CapabilityBoundingSet", ""},
      // No core dump to hold the client secret.
      {"LimitCORE", "0"},
      // Every instance is norva: each sees only its own company's folder.
      {"TemporaryFileSystem", "/var/lib/norva-integra:ro"},
      {"BindPaths", "/var/lib/norva-integra/%i"},
  };
  for (const auto& e : esperadas) {
    EXPECT_EQ(valoresDaUnidade(unidade, e.chave), std::vector<std::string>{e.valor}) << e.chave;
  }
  const auto filtros = valoresDaUnidade(unidade, "SystemCallFilter");
  ASSERT_FALSE(filtros.empty());
  EXPECT_EQ(filtros.front(), "@system-service") << "the allow list comes first";
}

// Every protected setting comes through systemd's credentials, from the
// company's own folder; the optional ones stand in as empty when missing.
TEST(UnidadeSystemd, CarregaCadaConfiguracaoProtegidaDaPastaDaEmpresa) {
  const std::string unidade = testing::readFile(NORVA_UNIDADE_SYSTEMD);
  std::vector<std::string> esperadas;
  for (const char* nome : {"token_endpoint", "client_id", "client_secret", "audience", "epw_key", "ca_bundle",
                           "painel_token"}) {
    esperadas.push_back(std::string(nome) + ":/etc/norva-integra/%i/" + nome);
  }
  EXPECT_EQ(valoresDaUnidade(unidade, "LoadCredential"), esperadas);
  EXPECT_EQ(valoresDaUnidade(unidade, "SetCredential"),
            (std::vector<std::string>{"epw_key:\\n", "ca_bundle:\\n", "painel_token:\\n"}));
}

}  // namespace
}  // namespace norva::service
