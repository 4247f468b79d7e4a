#include <algorithm>
#include <functional>

#include "api/Erros.h"
#include "base/Texto.h"
#include "settings/ConfigServico.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;
using namespace std::chrono_literals;

// Header names in lower case, sorted, with their values: the whole set sent,
// but for Accept-Encoding, whose list is the HTTPS library's own (TrocaTest
// holds it to decoding what it announces).
std::vector<std::pair<std::string, std::string>> cabecalhos(const sandbox::ReceivedRequest& r) {
  std::vector<std::pair<std::string, std::string>> h;
  for (const auto& [n, v] : r.headers) {
    if (base::asciiLower(n) != "accept-encoding") h.emplace_back(base::asciiLower(n), v);
  }
  std::sort(h.begin(), h.end());
  return h;
}

TEST_F(ApiTest, GeraTokenPostsTheFormBodyWithOnlyItsOwnHeadersAndStoresTheToken) {
  cliente().GeraToken();

  const auto reqs = plataforma().requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  const auto& c = plataforma().credentials();
  const std::string corpo = "grant_type=client_credentials&client_id=" + c.clientId +
                            "&client_secret=" + c.clientSecret + "&audience=" + c.audience;
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/oauth/token");
  EXPECT_EQ(r.tlsVersion, "TLSv1.2");
  EXPECT_EQ(r.body, corpo);
  // The credentials go in the body alone (client_secret_post): a second
  // method beside them, even an empty Basic header, is refused by strict
  // servers (RFC 6749, section 2.3).
  const std::vector<std::pair<std::string, std::string>> esperados = {
      {"accept", "*/*"},
      {"connection", "Close"},
      {"content-length", std::to_string(corpo.size())},
      {"content-type", "application/x-www-form-urlencoded"},
      {"host", "127.0.0.1:" + std::to_string(plataforma().port())},
  };
  EXPECT_EQ(cabecalhos(r), esperados);

  ASSERT_EQ(plataforma().issuedTokens().size(), 1u);
  const std::string token = plataforma().issuedTokens()[0];
  EXPECT_EQ(estado.token, token);
  EXPECT_EQ(valorConfig("Token"), token);
  EXPECT_EQ(valorConfig("Data_Token"), "15/12/2026 14:05:09");
  EXPECT_EQ(valorConfig("Validade_Token"), "86400") << "the expires_in of the answer";
  EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaCaminho(), "Gerou o Token"}));
  EXPECT_TRUE(logErp.linhas.empty());
}

TEST_F(ApiTest, AStoredTokenIsUsedUntilItsLifetimeLessAMarginAndNeverPastOneDay) {
  struct Case {
    std::chrono::seconds expiresIn;
    std::chrono::milliseconds renovaAos;  // the age from which a new token is asked for
  };
  // The margin is a fifth of the lifetime, at most five minutes: a token is
  // never used in the last stretch of its life, when a pass could outlast it.
  const std::vector<Case> cases = {
      {60s, 48s},
      {600s, 480s},
      {3600s, 3300s},
      {86400s, 86100s},
      {172800s, 24h},  // a longer lifetime still ends after one day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiresIn.count());
    clock().set(base::DateTime{2026, 12, 15, 14, 5, 9, 0});
    plataforma().setTokenLifetime(c.expiresIn);
    cliente().GeraToken();
    const std::string token = estado.token;
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(valorConfig("Validade_Token"), std::to_string(c.expiresIn.count()));

    estado.token = "anterior";
    clock().advance(c.renovaAos - 1s);
    EXPECT_TRUE(cliente().TokenValido());
    EXPECT_EQ(estado.token, token);

    estado.token = "anterior";
    clock().advance(1s);
    EXPECT_FALSE(cliente().TokenValido());
    EXPECT_EQ(estado.token, "anterior") << "the holder keeps what it held";
  }
  EXPECT_EQ(plataforma().requests().size(), cases.size()) << "TokenValido never asks the platform";
}

TEST_F(ApiTest, TokenValidoDecidesByDataTokenAndToken) {
  struct Case {
    const char* name;
    std::string config;  // lines of [Servico] besides nothing else
    bool valido;
    std::string holder;  // after the call; it held "anterior" before
  };
  // The clock reads 15/12/2026 14:05:09.
  const std::vector<Case> cases = {
      {"23h59 old", "Data_Token=14/12/2026 14:06:09\r\nToken=tok-a\r\n", true, "tok-a"},
      {"24h00 old", "Data_Token=14/12/2026 14:05:09\r\nToken=tok-a\r\n", false, "anterior"},
      {"a week old", "Data_Token=08/12/2026 14:05:09\r\nToken=tok-a\r\n", false, "anterior"},
      {"blank token, fresh date", "Data_Token=15/12/2026 14:00:00\r\nToken=   \r\n", false, "anterior"},
      {"blank token, no date", "Token=\"  \"\r\n", false, "anterior"},
      {"no date: as if just obtained", "Token=tok-b\r\n", true, "tok-b"},
      {"blank date: as if just obtained", "Data_Token=  \r\nToken=tok-b\r\n", true, "tok-b"},
      {"date in the future", "Data_Token=16/12/2026 10:00:00\r\nToken=tok-c\r\n", true, "tok-c"},
      {"midnight written without time", "Data_Token=15/12/2026\r\nToken=tok-d\r\n", true, "tok-d"},
      {"nothing stored", "", false, "anterior"},
      // The lifetime the identity provider gave, less its margin.
      {"60 s token 47 s old", "Data_Token=15/12/2026 14:04:22\r\nValidade_Token=60\r\nToken=tok-e\r\n", true, "tok-e"},
      {"60 s token 48 s old", "Data_Token=15/12/2026 14:04:21\r\nValidade_Token=60\r\nToken=tok-e\r\n", false,
       "anterior"},
      {"a lifetime of 0", "Data_Token=15/12/2026 14:05:09\r\nValidade_Token=0\r\nToken=tok-e\r\n", false, "anterior"},
      // A lifetime that cannot be read is not taken for a long one.
      {"a lifetime that is no number", "Data_Token=15/12/2026 14:05:00\r\nValidade_Token=muito\r\nToken=tok-e\r\n",
       false, "anterior"},
      {"a negative lifetime", "Data_Token=15/12/2026 14:05:00\r\nValidade_Token=-5\r\nToken=tok-e\r\n", false,
       "anterior"},
      {"an empty lifetime: one day", "Data_Token=14/12/2026 14:06:09\r\nValidade_Token=\r\nToken=tok-f\r\n", true,
       "tok-f"},
  };
  for (const auto& c : cases) {
    writeFile(home() / "Config.ini", "[Servico]\r\nEmpresa=_01\r\n" + c.config);
    estado.token = "anterior";
    EXPECT_EQ(cliente().TokenValido(), c.valido) << c.name;
    EXPECT_EQ(estado.token, c.holder) << c.name;
  }
  EXPECT_TRUE(plataforma().requests().empty());
}

TEST_F(ApiTest, TokenValidoRaisesOnAnUnreadableDataToken) {
  writeFile(home() / "Config.ini", "[Servico]\r\nData_Token=ontem\r\nToken=tok\r\n");
  estado.token = "anterior";
  EXPECT_THROW(cliente().TokenValido(), settings::SettingsError);
  EXPECT_EQ(estado.token, "anterior");
}

TEST_F(ApiTest, GeraTokenLogsAnErrorStatusWithTheProvidersReasonAlwaysToTheFile) {
  struct Case {
    const char* name;
    Fault fault;
    bool tabela;
    std::string falhaSondagem;
    std::string linha;  // the file line after the path line; "" for none
    bool linhaErp;      // the same text as an integration log row
  };
  const std::string segredo = plataforma().credentials().clientSecret;
  const std::string longa(300, 'd');
  const std::vector<Case> cases = {
      {"401 with the table", Fault{Fault::Kind::Status, 401, ""}, true, "",
       "Erro ao gerar o Token: HTTP/1.1 401 Unauthorized", true},
      // The operator sees why even when the ERP has no log table.
      {"500 without the table", Fault{Fault::Kind::Status, 500, ""}, false, "",
       "Erro ao gerar o Token: HTTP/1.1 500 Internal Server Error", false},
      {"the table probe fails", Fault{Fault::Kind::Status, 502, ""}, true, "tabela inacessivel",
       "Erro geral ao gerar o token: tabela inacessivel", false},
      // RFC 6749, section 5.2: error and error_description say what the
      // provider refused.
      {"an OAuth error answer",
       Fault{Fault::Kind::Body, 400,
             R"({"error":"invalid_request","error_description":"client authentication must only be provided using one mechanism"})"},
       false, "",
       "Erro ao gerar o Token: HTTP/1.1 400 Bad Request (invalid_request: client authentication must only be "
       "provided using one mechanism)",
       false},
      {"error without description", Fault{Fault::Kind::Body, 401, R"({"error":"invalid_client"})"}, true, "",
       "Erro ao gerar o Token: HTTP/1.1 401 Unauthorized (invalid_client)", true},
      {"control characters become blanks",
       Fault{Fault::Kind::Body, 400, R"({"error":"invalid_request\r\nX","error_description":"linha\r\n12:00:00|Forjada\u0001\u0085"})"},
       false, "", "Erro ao gerar o Token: HTTP/1.1 400 Bad Request (invalid_request  X: linha  12:00:00|Forjada  )",
       false},
      {"a long description is cut", Fault{Fault::Kind::Body, 400, R"({"error":"invalid_scope","error_description":")" + longa + R"("})"},
       false, "", "Erro ao gerar o Token: HTTP/1.1 400 Bad Request (invalid_scope: " + longa.substr(0, 200) + "...)",
       false},
      {"a description quoting the secret", Fault{Fault::Kind::Body, 401, R"({"error":"invalid_client","error_description":"bad secret )" + segredo + R"("})"},
       false, "", "Erro ao gerar o Token: HTTP/1.1 401 Unauthorized (invalid_client: bad secret (definido, final " + segredo.substr(segredo.size() - 4) + "))",
       false},
      {"an answer that is no OAuth error", Fault{Fault::Kind::Body, 400, R"({"message":"nope","error":7})"}, false, "",
       "Erro ao gerar o Token: HTTP/1.1 400 Bad Request", false},
      {"an answer that is not JSON", Fault{Fault::Kind::Body, 502, "<html>Bad gateway</html>"}, false, "",
       "Erro ao gerar o Token: HTTP/1.1 502 Bad Gateway", false},
  };
  for (const auto& c : cases) {
    writeFile(home() / "Config.ini", "[Servico]\r\nEmpresa=_01\r\n");
    apagaLog();
    logErp = LogErpGravado{};
    logErp.tabelaExiste = c.tabela;
    logErp.falhaSondagem = c.falhaSondagem;
    plataforma().setFault(Route::Token, c.fault);
    estado.token = "anterior";

    cliente().GeraToken();

    EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaCaminho(), c.linha})) << c.name;
    EXPECT_EQ(logErp.linhas, c.linhaErp ? std::vector<LogErpGravado::Linha>{linhaErro("Gerando Token", c.linha)}
                                        : std::vector<LogErpGravado::Linha>{})
        << c.name;
    EXPECT_EQ(logErp.sondagens, std::vector<std::string>{"LOG_INTEGRACAO"}) << c.name;
    EXPECT_EQ(estado.token, "anterior") << c.name;
    EXPECT_EQ(readFile(home() / "Config.ini"), "[Servico]\r\nEmpresa=_01\r\n") << c.name;
  }
}

TEST_F(ApiTest, GeraTokenLogsEveryOtherFailureAsAGeneralError) {
  enum class Holder { Anterior, Vazio, Novo };
  struct Case {
    const char* name;
    std::function<void()> prepara;
    bool gerou;              // "Gerou o Token" written before the error
    std::string erroContem;  // part of the general error's message
    Holder holder;
    bool configIntacto;
  };
  const std::string configOriginal = "[Servico]\r\nEmpresa=_01\r\n";
  const std::vector<Case> cases = {
      {"nothing listens",
       [&] { config.tokenEndpoint = "https://127.0.0.1:" + std::to_string(portaFechada()) + "/oauth/token"; }, false,
       "https://127.0.0.1:", Holder::Anterior, true},
      {"answer not JSON",
       [&] {
         plataforma().setFault(Route::Token, Fault{Fault::Kind::MalformedJson, 200, ""});
       },
       true, "the token answer is not JSON", Holder::Vazio, true},
      {"answer without access_token",
       [&] {
         plataforma().setFault(Route::Token, Fault{Fault::Kind::MissingMember, 200, ""});
       },
       true, "no member \"access_token\"", Holder::Vazio, true},
      {"access_token not text",
       [&] {
         plataforma().setFault(Route::Token, Fault{Fault::Kind::Body, 200, R"({"access_token":{"a":1}})"});
       },
       true, "\"access_token\" of the token answer is not text", Holder::Vazio, true},
      // A value from the platform must not rewrite Config.ini: a forged
      // Token, Data_Token or section would be read back by the next pass.
      {"access_token with CR LF",
       [&] {
         plataforma().setFault(Route::Token,
                               Fault{Fault::Kind::Body, 200, R"({"access_token":"abc\r\nData_Token=01/01/2099"})"});
       },
       true, "line break", Holder::Vazio, true},
      {"access_token with LF",
       [&] {
         plataforma().setFault(Route::Token, Fault{Fault::Kind::Body, 200, R"({"access_token":"abc\n[Banco]"})"});
       },
       true, "line break", Holder::Vazio, true},
      {"client secret not configured", [&] { config.clientSecret = " "; }, false,
       "needs the protected settings client_secret", Holder::Anterior, true},
      {"Config.ini cannot be written",
       [&] {
         std::filesystem::remove(home() / "Config.ini");
         std::filesystem::create_directory(home() / "Config.ini");
       },
       true, "Config.ini", Holder::Novo, false},
  };
  const api::ConfigCliente configPadrao = config;
  for (const auto& c : cases) {
    std::filesystem::remove_all(home() / "Config.ini");
    writeFile(home() / "Config.ini", configOriginal);
    apagaLog();
    plataforma().clearFaults();
    config = configPadrao;
    estado.token = "anterior";
    const std::size_t emitidos = plataforma().issuedTokens().size();
    c.prepara();

    cliente().GeraToken();

    const auto log = linhasLog();
    ASSERT_EQ(log.size(), c.gerou ? 3u : 2u) << c.name;
    EXPECT_EQ(log[0], linhaCaminho()) << c.name;
    if (c.gerou) {
      EXPECT_EQ(log[1], "Gerou o Token") << c.name;
    }
    EXPECT_TRUE(log.back().starts_with("Erro geral ao gerar o token: ")) << c.name << ": " << log.back();
    EXPECT_NE(log.back().find(c.erroContem), std::string::npos) << c.name << ": " << log.back();
    switch (c.holder) {
      case Holder::Anterior:
        EXPECT_EQ(estado.token, "anterior") << c.name;
        break;
      case Holder::Vazio:
        EXPECT_EQ(estado.token, "") << c.name;
        break;
      case Holder::Novo:
        ASSERT_EQ(plataforma().issuedTokens().size(), emitidos + 1) << c.name;
        EXPECT_EQ(estado.token, plataforma().issuedTokens().back()) << c.name;
        break;
    }
    if (c.configIntacto) {
      EXPECT_EQ(readFile(home() / "Config.ini"), configOriginal) << c.name;
    }
    EXPECT_TRUE(logErp.linhas.empty()) << c.name;
  }
}

}  // namespace
}  // namespace norva::testing
