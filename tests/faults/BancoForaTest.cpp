// The database server goes away while the service ticks and comes back: the
// live link is cut in the middle of an upload and every new connection is
// refused for a while. The ticks in between fail pass by pass with their log
// lines, the service object carries on as it is, and once the server answers
// again the pending documents are sent, the one in hand at the cut included.
#include "tests/faults/CicloComRelay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace norva::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;

class BancoForaTest : public CicloComRelayTest {
 protected:
  // The lines of tick `ciclo` that tell how its passes went: connection,
  // connection error, disconnect and the pass's error, in their order.
  std::vector<std::string> linhasDoTick(int ciclo) {
    const std::string n = std::to_string(ciclo);
    std::vector<std::string> r;
    bool dentro = false;
    for (const auto& l : linhasLog()) {
      if (l == "Conectou com DB ciclo: " + n) dentro = true;
      if (l.starts_with("Conectou com DB ciclo: ") && l != "Conectou com DB ciclo: " + n) dentro = false;
      if (!dentro) continue;
      for (const char* p : {"Conectou com DB", "Erro ao conectar o banco de dados: ", "Desconectou o Banco",
                            "erro ao criar ciclo: "}) {
        if (l.starts_with(p)) r.push_back(l);
      }
    }
    return r;
  }

  // Four passes that could not reach the database.
  static std::vector<Matcher<const std::string&>> passesSemBanco(int ciclo) {
    std::vector<Matcher<const std::string&>> m;
    for (int i = 0; i < 4; ++i) {
      m.push_back("Conectou com DB ciclo: " + std::to_string(ciclo));
      m.push_back(StartsWith("Erro ao conectar o banco de dados: "));
      m.push_back("Desconectou o Banco ciclo: " + std::to_string(ciclo));
      m.push_back(StartsWith("erro ao criar ciclo: "));
    }
    return m;
  }
};

TEST_P(BancoForaTest, TicksWhileTheServerIsAwayFailPassByPassAndTheServiceCarriesOnOnceItIsBack) {
  criaEsquema();
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""},
          {"A1", "1", xml("2", "1"), "", "", "", ""},
          {"A3", "3", xml("3", "1"), "", "", "", ""}});
  const auto antes = invariante::fotografa(consultaDireta(), plataforma());

  // The server goes away while the first document is being uploaded.
  std::atomic<bool> foi{false};
  plataforma().observe([this, &foi](const sandbox::ReceivedRequest& r) {
    if (r.method == "POST" && r.path == "/invoice/v3/batches" && !foi.exchange(true)) {
      relay().refuse();
      relay().cutAll();
    }
  });
  servico().Timer1Timer();
  plataforma().observe({});
  ASSERT_EQ(plataforma().batches().size(), 1u);
  const std::string emMaos = plataforma().batches().front().fileName;
  EXPECT_EQ(linhasLog("erro ao criar ciclo: ").size(), 4u);

  // Still away: a whole tick of failed passes, logged as such.
  servico().Timer1Timer();
  EXPECT_THAT(linhasDoTick(2), ElementsAreArray(passesSemBanco(2)));
  // Documents the ERP adds meanwhile wait for the server too.
  insere({{"B2", "2", xml("4", "1"), "", "", "", ""}});

  relay().refuse(false);
  servico().Timer1Timer();
  EXPECT_EQ(plataforma().batches().size(), 5u);  // four documents, the one in hand twice
  servico().Timer1Timer();
  for (const auto& [chave, estado] : estadoDocumentos()) EXPECT_EQ(estado.first, "S") << chave;
  EXPECT_EQ(servico().estado().ciclo, 4);

  invariante::Tolerancia t;
  t.naJanela.insert(emMaos);
  EXPECT_THAT(invariante::verifica(antes, consultaDireta(), plataforma(), t).violacoes, IsEmpty());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, BancoForaTest, ::testing::Values(&backendPG(), &backendFBServidor()),
                         nomeDoBackend);

}  // namespace norva::testing
