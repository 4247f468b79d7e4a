// The client's pure pieces: quoted-printable, answer decoding, the batch id
// in the address, the time-out settings (the upload file: ArquivoEnvioTest).
#include "api/ClientePlataforma.h"
#include "api/ConfigCliente.h"
#include "api/Erros.h"
#include "api/Espera.h"
#include "api/Http.h"
#include "api/Multipart.h"
#include "api/Respostas.h"
#include "base/CodePage.h"
#include "base/Texto.h"
#include "tests/support/TempHome.h"

namespace norva::testing {
namespace {

TEST(MultipartTest, QuotedPrintable) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {R"({"boxe/File":true})", R"({"boxe/File":true})"},
      {"a=b", "a=3Db"},
      {"fim ", "fim=20"},
      {"a b", "a b"},
      {"\xC3\xA3\n", "=C3=A3=0A"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(api::quotedPrintable(c.in), c.out) << c.in;
}

TEST(MultipartTest, BoundariesDifferAndTheFileNameCannotBreakItsHeader) {
  EXPECT_NE(api::novoBoundary(), api::novoBoundary());
  const auto m = api::montaCorpoEnvio("a\"b\r\nX: y.xml", "<a/>", "B");
  EXPECT_NE(m.corpo.find("filename=\"a%22b%0D%0AX: y.xml\"\r\n"), std::string::npos) << m.corpo;
  EXPECT_EQ(m.contentType(), "multipart/form-data; boundary=B");
}

TEST(RespostasTest, TheStatusAnswerIsDecodedByItsByteOrderMarkOrByteForByte) {
  struct Case {
    const char* name;
    std::string corpo;
    std::string texto;
  };
  const std::vector<Case> cases = {
      {"UTF-8 without mark", "n\xC3\xA3o", "n\u00c3\u00a3o"},
      {"UTF-8 with mark", "\xEF\xBB\xBFn\xC3\xA3o", "n\u00e3o"},
      {"UTF-16 LE", std::string("\xFF\xFEn\0\xE3\0o\0", 8), "n\u00e3o"},
      {"UTF-16 BE with a pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600"},
      {"code page", "\x80\x81\xFF", "\u20ac\u0081\u00ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(api::textoPorBom(c.corpo), c.texto) << c.name;
}

TEST(RespostasTest, OtherAnswersAreDecodedByTheirCharset) {
  api::RespostaHttp r;
  r.corpo = "n\xE3o";
  r.contentType = "application/json; charset=\"ISO-8859-1\"";
  EXPECT_EQ(api::textoPorCharset(r), "n\u00e3o");
  r.corpo = "n\xC3\xA3o";
  r.contentType = "application/json; charset=utf-8";
  EXPECT_EQ(api::textoPorCharset(r), "n\u00e3o");
  r.contentType = "application/json";
  EXPECT_EQ(api::textoPorCharset(r), "n\u00e3o");
}

TEST(RespostasTest, ParseErrorsNeverQuoteTheAnswer) {
  try {
    api::leAccessToken(R"({"access_token":"segredo-que-nao-pode-sair)");
    FAIL();
  } catch (const api::ErroGeral& e) {
    EXPECT_EQ(std::string(e.what()).find("segredo"), std::string::npos) << e.what();
  }
}

TEST(RespostasTest, ANumberNoDoubleHoldsIsAnAnswerThatCannotBeReadNotAnotherError) {
  // The JSON library raises its own range error here, quoting the number.
  const std::string resposta = R"({"id":"L1","access_token":"t","integrationKey":"k","n":2e99999})";
  for (const auto& le : std::vector<std::function<void()>>{[&] { api::leAccessToken(resposta); },
                                                           [&] { api::leIntegrationKey(resposta); },
                                                           [&] { api::leRespostaEnvio(resposta); }}) {
    try {
      le();
      ADD_FAILURE() << "read";
    } catch (const api::ErroGeral& e) {
      EXPECT_EQ(std::string(e.what()).find("2e99999"), std::string::npos) << e.what();
    }
  }
}

TEST(RespostasTest, TheReasonOfAnErrorReplyIsItsMessageInOneLineOfText) {
  struct Caso {
    const char* nome;
    std::string corpo;
    std::string contentType;
    std::string motivo;
  };
  const std::vector<Caso> casos{
      {"a gateway's", R"({"message":"Too Many Requests"})", "application/json", "Too Many Requests"},
      {"the platform's refusal", R"({"status":{"code":"E400","message":"t\u00edtulo inv\u00e1lido"}})",
       "application/json", "t\u00edtulo inv\u00e1lido"},
      {"message first", R"({"message":"a","status":{"message":"b"}})", "application/json", "a"},
      {"control characters", "{\"message\":\"a\\r\\nb\\tc\\u0000d\\u007fe\\u0085f\"}", "application/json",
       "a  b c d e f"},
      {"by its charset", "{\"message\":\"n\xE3o\"}", "application/json; charset=ISO-8859-1", "n\u00e3o"},
      {"a message that is no text", R"({"message":{"text":"x"},"status":"x"})", "application/json", ""},
      {"no JSON", "<html>Bad Gateway</html>", "text/html", ""},
      {"no object", R"(["x"])", "application/json", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : casos) {
    api::RespostaHttp r;
    r.status = 400;
    r.corpo = c.corpo;
    r.contentType = c.contentType;
    EXPECT_EQ(api::motivoDoErro(r), c.motivo) << c.nome;
  }
  api::RespostaHttp longo;
  longo.corpo = R"({"message":")" + std::string(100 * 1024, 'x') + R"("})";
  EXPECT_EQ(api::motivoDoErro(longo).size(), api::kLimiteMotivoBruto);
}

TEST(RespostasTest, AReasonForTheLogHasItsSecretsMaskedBeforeItIsCut) {
  const std::string token(40, 'T');
  EXPECT_EQ(api::motivoParaLog("recusado: " + token + " expirado", {token, "", "   "}),
            "recusado: (definido, final TTTT) expirado");
  // A secret across the cut: masked whole, never left in part.
  const std::string motivo = std::string(api::kTamanhoMotivo - 10, 'x') + token;
  const std::string r = api::motivoParaLog(motivo, {token});
  EXPECT_EQ(r.find("TTTTT"), std::string::npos) << r;
  EXPECT_EQ(base::utf16Length(r), api::kTamanhoMotivo);
  // Cut by characters, never inside one.
  std::string acentos;
  for (int i = 0; i < 300; ++i) acentos += "\u00e9";
  EXPECT_EQ(api::motivoParaLog(acentos, {}), acentos.substr(0, 2 * api::kTamanhoMotivo));
}

TEST(LotesUnitTest, BatchIdsAreOnePathSegment) {
  EXPECT_EQ(api::segmentoUrl("42"), "42");
  EXPECT_EQ(api::segmentoUrl("a/b c%"), "a%2Fb%20c%25");
  EXPECT_EQ(api::segmentoUrl("\xC3\xA3"), "%C3%A3");
}

class TemposTest : public TempHomeTest {};

TEST_F(TemposTest, TimeOutsComeFromConfigIniWithDefaults) {
  using namespace std::chrono_literals;
  struct Case {
    std::string linhas;
    std::chrono::milliseconds conexao, total;
    bool erro;
  };
  const std::vector<Case> cases = {
      {"", 30s, 120s, false},
      {"Tempo_Conexao=5\r\nTempo_Requisicao=45\r\n", 5s, 45s, false},
      {"Tempo_Conexao= \r\n", 30s, 120s, false},
      {"Tempo_Conexao=0\r\n", {}, {}, true},
      {"Tempo_Requisicao=2m\r\n", {}, {}, true},
      {"Tempo_Requisicao=3601\r\n", {}, {}, true},
  };
  for (const auto& c : cases) {
    writeFile(home() / "Config.ini", "[Servico]\r\n" + c.linhas);
    if (c.erro) {
      EXPECT_THROW(api::lerTemposLimite(), settings::SettingsError) << c.linhas;
    } else {
      const auto t = api::lerTemposLimite();
      EXPECT_EQ(t.conexao, c.conexao) << c.linhas;
      EXPECT_EQ(t.total, c.total) << c.linhas;
    }
  }
}

TEST(EnderecoTest, TheUserInformationOfAnAddressIsDropped) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://admin:hunter2pw@idp.exemplo.com/oauth/token", "https://idp.exemplo.com/oauth/token"},
      {"https://op%40erp:p%3Aw@127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"https://a@b@host/x", "https://host/x"},
      {"https://host/path@notuser?q=a@b#f@g", "https://host/path@notuser?q=a@b#f@g"},
      {"https://host?x=u:p@h", "https://host?x=u:p@h"},
      {"no scheme u:p@host", "no scheme u:p@host"},
      {"", ""},
  };
  for (const auto& [url, esperado] : cases) EXPECT_EQ(api::semUsuario(url), esperado) << url;
}

TEST(EsperaTest, RetryAfterInSecondsOrAsADateIsBounded) {
  const double agora = 1797354309;  // Tue, 15 Dec 2026 17:05:09 GMT
  struct Case {
    const char* retryAfter;
    const char* data;
    long long segundos;
  };
  const Case cases[] = {
      {"120", "", 120},
      {" 7 ", "", 7},
      {"0", "", 1},
      {"3600", "", 3600},
      {"3601", "", 3600},
      {"99999999999999999999", "", 3600},
      {"", "", 60},
      {"-5", "", 60},
      {"1.5", "", 60},
      {"soon", "", 60},
      {"Tue, 15 Dec 2026 17:06:39 GMT", "", 90},
      {"Tue, 15 Dec 2026 17:06:39 GMT", "Tue, 15 Dec 2026 17:06:09 GMT", 30},  // the server's own Date counts
      {"Tue, 15 Dec 2026 17:06:39 GMT", "not a date", 90},
      {"Tue, 15 Dec 2026 16:00:00 GMT", "", 1},
      {"Wed, 16 Dec 2026 17:05:09 GMT", "", 3600},
      {"Tuesday, 15-Dec-26 17:06:39 GMT", "", 60},  // only the IMF-fixdate form is read
      {"Tue, 31 Feb 2026 17:06:39 GMT", "", 60},
      {"Tue, 15 Dec 2026 17:06:39 UTC", "", 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api::esperaPedida(c.retryAfter, c.data, agora).count(), c.segundos) << c.retryAfter << " / " << c.data;
  }
  EXPECT_EQ(api::leDataHttp("Thu, 01 Jan 1970 00:00:00 GMT"), 0.0);
}

TEST(RespostasTest, TheTokenAnswersLifetimeAndTheOAuthReason) {
  struct Vida {
    const char* json;
    std::optional<std::int64_t> expiresIn;
  };
  const Vida vidas[] = {
      {R"({"access_token":"t","expires_in":600})", 600},
      {R"({"access_token":"t","expires_in":"86400"})", 86400},
      {R"({"access_token":"t","expires_in":59.9})", 59},
      {R"({"access_token":"t","expires_in":-1})", std::nullopt},
      {R"({"access_token":"t","expires_in":"soon"})", std::nullopt},
      {R"({"access_token":"t","expires_in":null})", std::nullopt},
      {R"({"access_token":"t"})", std::nullopt},
  };
  for (const auto& v : vidas) {
    const api::RespostaToken r = api::leRespostaToken(v.json);
    EXPECT_EQ(r.accessToken, "t") << v.json;
    EXPECT_EQ(r.expiresIn, v.expiresIn) << v.json;
  }
  const std::pair<const char*, std::string> motivos[] = {
      {R"({"error":"invalid_client","error_description":"Client authentication failed"})",
       "invalid_client: Client authentication failed"},
      {R"({"error":"invalid_grant","error_description":""})", "invalid_grant"},
      {R"({"error":"a\tb","error_description":"c\u0000d\u007fe\u009ff"})", "a b: c d e f"},
      {R"({"error":"x","error_description":"Credenciais inv\u00e1lidas"})", "x: Credenciais inv\u00e1lidas"},
      {R"({"error":{"code":1}})", ""},
      {R"({"message":"nope"})", ""},
      {R"(["error"])", ""},
      {"<html/>", ""},
  };
  for (const auto& [corpo, esperado] : motivos) EXPECT_EQ(api::motivoOAuth(corpo), esperado) << corpo;
  EXPECT_EQ(api::motivoOAuth(R"({"error":")" + std::string(100, 'e') + R"("})"), std::string(64, 'e') + "...");
}

}  // namespace
}  // namespace norva::testing
