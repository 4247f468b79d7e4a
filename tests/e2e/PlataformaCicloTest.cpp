// The pass against a platform that ends tokens early, asks to be left alone,
// or refuses every credential: on real ERP databases, the stand-in over TLS.
#include "tests/e2e/CicloFixture.h"

#include "service/comandos/ComandoHealth.h"
#include "settings/ConfigServico.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;
using namespace std::chrono_literals;
using ::testing::IsEmpty;

class PlataformaCicloTest : public CicloTest {
 protected:
  // Counts the requests the sandbox platform recorded whose path equals `caminho` exactly; the
  // path is compared, not the full target, so any query string does not split the count.
  std::size_t pedidos(const std::string& caminho) {
    const auto r = plataforma().requests();
    return static_cast<std::size_t>(
        std::count_if(r.begin(), r.end(), [&](const sandbox::ReceivedRequest& q) { return q.path == caminho; }));
  }
  // Only rows with STATUS '2' are returned, ordered by CHAVE so two reads of the same rows compare
  // equal.
  std::vector<std::vector<std::string>> linhasErro() {
    return consulta("SELECT CHAVE, EVENTO, DESCRICAO FROM LOG_INTEGRACAO WHERE STATUS = '2' ORDER BY CHAVE");
  }
  // Inserts `n` documents of type `tipo` keyed D1 to Dn, each with xml(i, "1") and its other
  // fields empty; for example, n = 3 gives D1, D2 and D3.
  void documentos(const std::string& tipo, int n) {
    std::vector<Documento> d;
    for (int i = 1; i <= n; ++i) {
      d.push_back({"D" + std::to_string(i), tipo, xml(std::to_string(i), "1"), "", "", "", ""});
    }
    insere(d);
  }
  // Runs the health command with no arguments and returns its exit status together with everything
  // it printed.
  std::pair<int, std::string> saude() {
    std::ostringstream out;
    const int status = service::executaHealth({}, out);
    return {status, out.str()};
  }
};

// With a 60 s token lifetime, the first tick takes one token and uploads seven documents. Once the
// clock is past that lifetime, the second tick must take a new token before any other request, and
// it must present only that newest token.
TEST_P(PlataformaCicloTest, AShortLivedTokenIsRenewedBeforeItExpiresAndNoRowMeetsA401) {
  criaEsquema();
  plataforma().setTokenLifetime(60s);
  documentos("0", 7);
  servico().Timer1Timer();  // uploads the seven with the first token
  ASSERT_EQ(plataforma().batches().size(), 7u);
  ASSERT_EQ(pedidos("/oauth/token"), 1u);

  // 61 s is one second past the 60 s lifetime, so the first token is expired when the second tick
  // starts.
  clock().advance(61s);
  // Marks where the second tick's requests begin in the recorded list.
  const std::size_t antes = plataforma().requests().size();
  servico().Timer1Timer();  // asks about the seven

  EXPECT_EQ(pedidos("/oauth/token"), 2u) << "the 60 s token is renewed, not sent past its life";
  const auto tokens = plataforma().issuedTokens();
  const auto reqs = plataforma().requests();
  for (std::size_t i = antes; i < reqs.size(); ++i) {
    // The token requests carry no Bearer header of their own, so they are skipped.
    if (reqs[i].path == "/oauth/token") continue;
    EXPECT_EQ(reqs[i].header("Authorization"), "Bearer " + tokens.back()) << reqs[i].target;
  }
  for (const auto& [chave, estado] : estadoDocumentos()) EXPECT_EQ(estado.first, "S") << chave;
  EXPECT_THAT(linhasErro(), IsEmpty());
}

// Three type "1" documents are uploaded first. Then every status query is answered 401: the
// documents must stay "I" with no error row, and the pass after the fault clears must take a
// second token and confirm all three.
TEST_P(PlataformaCicloTest, AnExpiredTokenMarksNoRowAndTheNextPassRenewsIt) {
  criaEsquema();
  documentos("1", 3);
  servico().CriaCiclo("1");
  ASSERT_EQ(plataforma().batches().size(), 3u);
  // The platform ends the token early (revoked, or a lifetime shorter than
  // it said): each confirmation meets a 401.
  plataforma().setFault(Route::Status, Fault{Fault::Kind::Status, 401, "", 0, {}});
  // Status queries for the first batch so far, taken before the failing pass.
  const std::size_t antes = pedidos("/invoice/v3/batches/" + plataforma().batches()[0].id);
  servico().CriaCiclo("1");
  for (const auto& [chave, estado] : estadoDocumentos()) EXPECT_EQ(estado.first, "I") << chave << ": never E by a 401";
  EXPECT_EQ(linhasLog("Erro ao confirmar recebimento do XML: HTTP/1.1 401").size(), 1u)
      << "the token is forgotten at the first 401; the others are not asked with it";
  // The failing pass asks about the first batch exactly once.
  EXPECT_EQ(pedidos("/invoice/v3/batches/" + plataforma().batches()[0].id), antes + 1);

  plataforma().clearFaults();
  servico().CriaCiclo("1");
  // The second token comes from the pass after the fault clears; the failing pass took none.
  EXPECT_EQ(pedidos("/oauth/token"), 2u);
  for (const auto& [chave, estado] : estadoDocumentos()) EXPECT_EQ(estado.first, "S") << chave;
}

// A 429 with Retry-After 120 on the first status query must end the whole pass: no further
// queries, no uploads of the four new documents, no error rows. Nothing goes out until the 120 s
// are over.
TEST_P(PlataformaCicloTest, ARequestToWaitEndsTheWalkAndNothingGoesOutUntilItIsOver) {
  criaEsquema();
  documentos("1", 6);
  servico().CriaCiclo("1");  // credentials; the six are sent
  ASSERT_EQ(plataforma().batches().size(), 6u);
  // Four new documents are inserted after the six are sent, so the pass has uploads it would
  // otherwise make.
  insere({{"N1", "1", xml("11", "1"), "", "", "", ""}, {"N2", "1", xml("12", "1"), "", "", "", ""},
          {"N3", "1", xml("13", "1"), "", "", "", ""}, {"N4", "1", xml("14", "1"), "", "", "", ""}});
  plataforma().setFault(Route::Status, Fault{Fault::Kind::Status, 429, "", 0, {{"Retry-After", "120"}}});
  // Request count before the pass that meets the 429.
  const std::size_t antes = plataforma().requests().size();

  servico().CriaCiclo("1");

  // Exactly one more request was made, the status query that got the 429.
  EXPECT_EQ(plataforma().requests().size(), antes + 1) << "one status query, then the walk and the pass's uploads end";
  EXPECT_THAT(linhasErro(), IsEmpty()) << "a pause asked for is no row's error";
  EXPECT_EQ(linhasLog("Erro ao confirmar recebimento do XML: HTTP/1.1 429 Too Many Requests: the platform asks to "
                      "wait; nothing is sent to it before 15/12/2026 14:07:09 (Retry-After: 120)")
                .size(),
            1u)
      << ::testing::PrintToString(linhasLog());
  EXPECT_EQ(linhasLog("Erro ao Enviar XML: not sent: the platform asked to wait until 15/12/2026 14:07:09").size(), 1u);
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());

  // Until then every pass sends nothing, whatever the platform would say.
  plataforma().clearFaults();
  // 119 s is one second short of the 120 s asked for, so this pass must send nothing even though
  // the fault is cleared.
  clock().advance(119s);
  servico().CriaCiclo("1");
  EXPECT_EQ(plataforma().requests().size(), antes + 1);

  // This brings the total to 120 s, so this pass may talk to the platform again.
  clock().advance(1s);
  servico().CriaCiclo("1");
  const auto docs = estadoDocumentos();
  // The four new documents are uploaded ("I") and the six earlier ones are confirmed ("S").
  for (const std::string n : {"N1/1", "N2/1", "N3/1", "N4/1"}) EXPECT_EQ(docs.at(n).first, "I") << n;
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(docs.at("D" + std::to_string(i) + "/1").first, "S") << i;
}

// Each case makes authentication fail in its own way. After one tick, health must report
// kSaudeAlerta with the case's text. A final tick with no faults must bring health back to
// kSaudeOk.
TEST_P(PlataformaCicloTest, ATickThatCannotAuthenticateIsAtLeastAWarning) {
  criaEsquema();
  documentos("0", 2);
  struct Case {
    const char* name;
    std::function<void()> prepara;
    std::string contem;
  };
  const std::vector<Case> cases = {
      {"every token request refused",
       [&] {
         plataforma().setFault(Route::Token, Fault{Fault::Kind::Body, 401, R"({"error":"invalid_client"})", 0, {}});
       },
       "could not authenticate: Erro ao gerar o Token: HTTP/1.1 401 Unauthorized (invalid_client)"},
      {"every request answered 401",
       [&] {
         // Every route but Token answers 401, so tokens are issued but refused wherever they are
         // used.
         for (Route r : {Route::Info, Route::Enable, Route::Upload, Route::Status}) {
           plataforma().setFault(r, Fault{Fault::Kind::Status, 401, "", 0, {}});
         }
       },
       "could not authenticate: GET https://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plataforma().clearFaults();
    // An empty stored token makes each case's tick request a fresh one instead of reusing the last
    // case's token.
    settings::gravaToken("");  // no usable token: each tick asks for one
    c.prepara();
    servico().Timer1Timer();
    const auto [status, linha] = saude();
    EXPECT_EQ(status, service::kSaudeAlerta) << linha;
    EXPECT_THAT(linha, ::testing::HasSubstr(c.contem));
  }
  plataforma().clearFaults();
  settings::gravaToken("");
  servico().Timer1Timer();
  EXPECT_EQ(saude().first, service::kSaudeOk) << saude().second;
}

}  // namespace

// Runs each test against the PostgreSQL backend and the Firebird server backend.
INSTANTIATE_TEST_SUITE_P(ERP, PlataformaCicloTest, ::testing::Values(&backendPG(), &backendFBServidor()),
                         nomeDoBackend);

}  // namespace norva::testing
