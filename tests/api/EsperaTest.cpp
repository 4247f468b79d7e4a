// The platform asking to be left alone: a 429 or a 503 sets one process-wide
// time before which no request goes out (from Retry-After, in seconds or as
// an HTTP date, bounded), and every operation refuses early until then.
#include <ctime>
#include <functional>

#include "api/Erros.h"
#include "base/DateTime.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;
using namespace std::chrono_literals;

// The HTTP date (IMF-fixdate) of the test clock's local time plus `mais`.
std::string dataHttp(const base::DateTime& local, std::chrono::seconds mais) {
  // Adds the offset to the Unix seconds of the local time, then formats the result as UTC. A
  // 64-byte buffer holds the 29 characters of this format.
  const std::time_t t = static_cast<std::time_t>(base::unixSeconds(local)) + static_cast<std::time_t>(mais.count());
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char texto[64];
  std::strftime(texto, sizeof texto, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return texto;
}

// The expected "wait until" text: the clock time plus the offset, in the Brazilian format the
// client logs.
std::string quando(const base::DateTime& agora, std::chrono::seconds mais) {
  return base::formatBrazilianDateTime(base::DateTime::fromMillis(agora.toMillis() + mais.count() * 1000));
}

TEST_F(ApiTest, A429Or503SetsATimeBeforeWhichNothingIsSent) {
  struct Case {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::seconds espera;
    std::string retryAfter;  // as the line shows it; "" when none was given
  };
  // Every case resets the clock to this instant, so the dates built from it in the case table stay
  // valid.
  const base::DateTime agora = clock().now();
  // Retry-After in seconds is taken as given. An HTTP date is measured against the answer's Date
  // header when there is one (17:05:09 to 17:06:39 gives 90s), otherwise against the clock. A past
  // date or zero waits 1s, anything above an hour waits 3600s, and a missing or unreadable header
  // waits 60s.
  const std::vector<Case> cases = {
      {"429 with seconds", 429, {{"Retry-After", "120"}}, 120s, "120"},
      {"503 with seconds", 503, {{"Retry-After", "7"}}, 7s, "7"},
      {"an HTTP date by the answer's Date",
       429,
       {{"Date", "Tue, 15 Dec 2026 17:05:09 GMT"}, {"Retry-After", "Tue, 15 Dec 2026 17:06:39 GMT"}},
       90s,
       "Tue, 15 Dec 2026 17:06:39 GMT"},
      {"an HTTP date by the clock", 503, {{"Retry-After", dataHttp(agora, 300s)}}, 300s, dataHttp(agora, 300s)},
      {"a date gone by", 503, {{"Retry-After", dataHttp(agora, -60s)}}, 1s, dataHttp(agora, -60s)},
      {"zero", 429, {{"Retry-After", "0"}}, 1s, "0"},
      {"more than an hour", 429, {{"Retry-After", "86400"}}, 3600s, "86400"},
      {"none", 429, {}, 60s, ""},
      {"unreadable", 503, {{"Retry-After", "soon"}}, 60s, "soon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock().set(agora);
    // The wait time is shared by every client, so it is cleared here or it would carry over into
    // the next case.
    estado.naoAntesDe.reset();
    obtemCredenciais();
    logErp = LogErpGravado{};
    plataforma().setFault(Route::Upload, Fault{Fault::Kind::Status, c.status, "", 0, c.headers});
    const std::size_t antes = plataforma().requests().size();

    EXPECT_EQ(cliente().EnviarXMLNotas("<nfe/>", "N1"), "");
    // The status line as it appears in the logged message.
    const std::string linhaStatus = c.status == 429 ? "HTTP/1.1 429 Too Many Requests" : "HTTP/1.1 503 Service Unavailable";
    const std::string ate = quando(agora, c.espera);
    EXPECT_EQ(linhasLog(), (std::vector<std::string>{
                               "Erro ao Enviar XML: " + linhaStatus + ": the platform asks to wait; nothing is sent to it before " +
                               ate + (c.retryAfter.empty() ? std::string(" (no Retry-After)") : " (Retry-After: " + c.retryAfter + ")")}));
    EXPECT_TRUE(logErp.linhas.empty()) << "a pause asked for is no error of a row";
    // Only the upload that received the 429 or 503 reached the platform.
    EXPECT_EQ(plataforma().requests().size(), antes + 1);
    EXPECT_TRUE(cliente().EmEspera());

    // Until then no request of any kind goes out, from this client or the next.
    plataforma().clearFaults();
    apagaLog();
    // One second before the end, the wait still holds.
    clock().advance(c.espera - 1s);
    EXPECT_EQ(cliente().EnviarXMLNotas("<nfe/>", "N2"), "");
    EXPECT_EQ(cliente().ConsultaXML("lote-1"), "");
    cliente().ConfirmarCliente();
    cliente().GerarKeyIntegracao();
    cliente().GeraToken();
    {
      const api::ArquivoEnvio arquivo("<Baixas/>", "B1");
      EXPECT_THROW(cliente().EnviaLote(arquivo), api::ErroEspera);
    }
    // None of the six calls, GeraToken included, sent a request.
    EXPECT_EQ(plataforma().requests().size(), antes + 1);
    const std::string recusa = "not sent: the platform asked to wait until " + ate + " (" + linhaStatus + ")";
    const auto log = linhasLog();
    // Each refusal is logged with its operation's own prefix. Only three of the prefixes are
    // checked, and each is looked for anywhere in the log rather than at a fixed place.
    EXPECT_NE(std::find(log.begin(), log.end(), "Erro ao Enviar XML: " + recusa), log.end()) << ::testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "Erro ao confirmar recebimento do XML: " + recusa), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Erro ao gerar o Token: " + recusa), log.end());
    EXPECT_TRUE(logErp.linhas.empty());

    // At the exact end time the wait is over and an upload succeeds again.
    clock().advance(1s);
    EXPECT_FALSE(cliente().EmEspera());
    EXPECT_FALSE(cliente().EnviarXMLNotas("<nfe/>", "N3").empty());
  }
}

// The refusal raises ErroEspera carrying the status. Because ErroEspera can also be caught as
// ErroHttp, a caller that catches only ErroHttp is covered too.
TEST_F(ApiTest, ABackOffRefusalIsAnErroEsperaAndStillAnHttpError) {
  obtemCredenciais();
  plataforma().setFault(Route::Upload, Fault{Fault::Kind::Status, 429, "", 0, {{"Retry-After", "30"}}});
  const api::ArquivoEnvio arquivo("<Baixas/>", "B1");
  try {
    cliente().EnviaLote(arquivo);
    ADD_FAILURE() << "no error";
  } catch (const api::ErroEspera& e) {
    EXPECT_EQ(e.status(), 429);
  }
  // A caller that knows only ErroHttp still ends its walk on it.
  EXPECT_THROW(cliente().EnviaLote(arquivo), api::ErroHttp);

  // One client (one pass) says it once; its later refusals stay silent.
  apagaLog();
  // One client object logs its first refusal only. The other expected line is GeraToken's
  // save-path line, which the refused GeraToken still writes.
  auto passe = cliente();
  EXPECT_EQ(passe.EnviarXMLNotas("<nfe/>", "N1"), "");
  EXPECT_EQ(passe.ConsultaXML("lote-1"), "");
  passe.GeraToken();
  EXPECT_EQ(linhasLog(), (std::vector<std::string>{
                             "Erro ao Enviar XML: not sent: the platform asked to wait until 15/12/2026 14:05:39 "
                             "(HTTP/1.1 429 Too Many Requests)",
                             "Caminho que salva o token: " + home().string() + "/"}));
}

// Only 429 and 503 start a wait. With any other error status, Retry-After is ignored.
TEST_F(ApiTest, OtherErrorStatusesSetNoBackOff) {
  obtemCredenciais();
  for (int status : {400, 404, 500, 502}) {
    plataforma().setFault(Route::Upload, Fault{Fault::Kind::Status, status, "", 0, {{"Retry-After", "30"}}});
    EXPECT_EQ(cliente().EnviarXMLNotas("<nfe/>", "N1"), "") << status;
    EXPECT_FALSE(cliente().EmEspera()) << status;
  }
}

}  // namespace
}  // namespace norva::testing
