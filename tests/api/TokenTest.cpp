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

// Header names in lower case, sorted, with their values: the whole set sent.
std::vector<std::pair<std::string, std::string>> cabecalhos(const sandbox::ReceivedRequest& r) {
  std::vector<std::pair<std::string, std::string>> h;
  for (const auto& [n, v] : r.headers) h.emplace_back(base::asciiLower(n), v);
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
  const std::vector<std::pair<std::string, std::string>> esperados = {
      {"accept", "*/*"},
      {"authorization", "Basic Og=="},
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
  EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaCaminho(), "Gerou o Token"}));
  EXPECT_TRUE(logErp.linhas.empty());
}

TEST_F(ApiTest, AStoredTokenIsUsedForLessThanOneDay) {
  cliente().GeraToken();
  const std::string token = estado.token;
  ASSERT_FALSE(token.empty());

  estado.token = "anterior";
  clock().advance(23h + 59min);
  EXPECT_TRUE(cliente().TokenValido());
  EXPECT_EQ(estado.token, token);

  estado.token = "anterior";
  clock().advance(1min);  // exactly 24 hours after Data_Token
  EXPECT_FALSE(cliente().TokenValido());
  EXPECT_EQ(estado.token, "anterior") << "the holder keeps what it held";
  EXPECT_EQ(plataforma().requests().size(), 1u) << "TokenValido never asks the platform";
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

TEST_F(ApiTest, GeraTokenLogsAnErrorStatusOnlyWhenTheTableExists) {
  struct Case {
    const char* name;
    int status;
    bool tabela;
    std::string falhaSondagem;
    std::vector<std::string> log;  // after the path line
    std::vector<LogErpGravado::Linha> linhas;
  };
  const std::vector<Case> cases = {
      {"401 with the table",
       401,
       true,
       "",
       {"Erro ao gerar o Token: HTTP/1.1 401 Unauthorized"},
       {linhaErro("Gerando Token", "Erro ao gerar o Token: HTTP/1.1 401 Unauthorized")}},
      {"500 without the table", 500, false, "", {}, {}},
      {"the table probe fails",
       503,
       true,
       "tabela inacessivel",
       {"Erro geral ao gerar o token: tabela inacessivel"},
       {}},
  };
  for (const auto& c : cases) {
    writeFile(home() / "Config.ini", "[Servico]\r\nEmpresa=_01\r\n");
    apagaLog();
    logErp = LogErpGravado{};
    logErp.tabelaExiste = c.tabela;
    logErp.falhaSondagem = c.falhaSondagem;
    plataforma().setFault(Route::Token, Fault{Fault::Kind::Status, c.status, ""});
    estado.token = "anterior";

    cliente().GeraToken();

    std::vector<std::string> log = {linhaCaminho()};
    log.insert(log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(linhasLog(), log) << c.name;
    EXPECT_EQ(logErp.linhas, c.linhas) << c.name;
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
