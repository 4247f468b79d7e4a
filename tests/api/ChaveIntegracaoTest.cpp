/*
 * Exercises the two activation requests, ConfirmarCliente (a GET to the info route) and
 * GerarKeyIntegracao (a POST to the enable route), against the sandbox platform. The fixture first
 * obtains a real token, then overwrites Config.ini with a hand-written file holding a known old
 * integration key and clears the log, so each test can compare the whole file and the whole log
 * with text rebuilt from the current state. The tests cover what each request carries, what goes
 * to the log file and to logErp, when the stored key is replaced, and which failures raise instead
 * of being logged.
 */
#include "api/Erros.h"
#include "base/IniFile.h"
#include "base/Mascara.h"
#include "base/Texto.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;

// Fixture whose tests all start from the same token, old integration key, Config.ini and empty
// log.
class ChaveIntegracaoTest : public ApiTest {
 protected:
  // The order matters. GeraToken runs first so that a real token exists; its request is the one
  // pedidos() later drops. The client key is saved before any case blanks estado.chaveCliente, so
  // configOriginal() keeps producing the file as written here. Config.ini is written after the
  // token request, so the hand-written text replaces whatever that request stored. The log is
  // cleared last, so the token request's own lines never reach the expectations.
  void SetUp() override {
    cliente().GeraToken();
    ASSERT_FALSE(estado.token.empty());
    // A known old value, so a test can tell whether the enable answer replaced it.
    estado.chaveIntegracao = "chave-antiga";
    chaveCliente_ = estado.chaveCliente;
    writeFile(home() / "Config.ini", configOriginal());
    apagaLog();
  }

  // Rebuilds the file exactly as SetUp wrote it, from the saved client key and the current token
  // and address. The comment line, the CRLF line ends and the [Outra] section, which has its own
  // Chave_Integracao, must all survive a rewrite byte for byte. The token is read from estado, so
  // a case must call this before a 401 empties it.
  std::string configOriginal() const {
    return "; written by hand\r\n[Servico]\r\nChave_Cliente=" + chaveCliente_ +
           "\r\nEmpresa=_01\r\nIntervalo=60000\r\nEndereco=" + estado.endereco +
           "\r\nChave_Integracao=chave-antiga\r\nData_Token=15/12/2026 14:05:09\r\nToken=" + estado.token +
           "\r\n\r\n[Outra]\r\nChave_Integracao=nao-mexer\r\n";
  }
  // ConfirmarCliente's first log line, built from the current masked token and client key. The
  // spaces around "=" differ from linhaGerar's, and both texts must match exactly.
  std::string linhaConfirmar() const {
    return "chaves para confirmar o cliente: token=" + base::mascaraSegredo(estado.token) +
           " x_integration_key = " + base::mascaraSegredo(estado.chaveCliente);
  }
  std::string linhaGerar() const {
    return "gerarkeyintegracao token=" + base::mascaraSegredo(estado.token) +
           " x_integration_key=" + base::mascaraSegredo(estado.chaveCliente);
  }
  // The requests after the token request.
  std::vector<sandbox::ReceivedRequest> pedidos() {
    // The first recorded request is the token request sent by SetUp.
    auto r = plataforma().requests();
    r.erase(r.begin());
    return r;
  }

 private:
  std::string chaveCliente_;
};

TEST_F(ChaveIntegracaoTest, BothRequestsSendTheClientKeyAndTheNewKeyReplacesTheStoredOne) {
  cliente().ConfirmarCliente();
  cliente().GerarKeyIntegracao();

  const auto reqs = pedidos();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/integration/v1/activation/info");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].target, "/integration/v1/activation/enable");
  // The enable POST carries no body: its Content-Length is zero and no Content-Type header is
  // sent.
  EXPECT_EQ(reqs[1].header("Content-Length"), "0");
  EXPECT_EQ(reqs[1].headerCount("Content-Type"), 0u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.tlsVersion, "TLSv1.2") << r.target;
    EXPECT_EQ(r.header("Authorization"), "Bearer " + estado.token) << r.target;
    // The client key header carries the key the platform was configured with, not the integration
    // key.
    EXPECT_EQ(r.header("x-integration-key"), plataforma().credentials().clientKey) << r.target;
    EXPECT_EQ(r.body, "") << r.target;
  }

  // One enable request issues exactly one new key.
  ASSERT_EQ(plataforma().issuedIntegrationKeys().size(), 1u);
  const std::string nova = plataforma().issuedIntegrationKeys()[0];
  EXPECT_EQ(estado.chaveIntegracao, nova);
  std::string esperado = configOriginal();
  // 29 is the length of "Chave_Integracao=chave-antiga" (17 + 12). find returns the first match,
  // which is the one in [Servico]; the [Outra] entry holds a different value.
  esperado.replace(esperado.find("Chave_Integracao=chave-antiga"), 29, "Chave_Integracao=" + nova);
  EXPECT_EQ(readFile(home() / "Config.ini"), esperado) << "only Chave_Integracao of [Servico] changes";

  // Each operation logs its key line before its request and a success line after it. A success
  // writes nothing to logErp.
  EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaConfirmar(), "Cliente Confirmado.", linhaGerar(),
                                                   "Gerando x-integration-key."}));
  EXPECT_TRUE(logErp.linhas.empty());
}

// Blank values count as missing. The key lines are still logged, but nothing is sent, the old key
// stays and Config.ini is untouched.
TEST_F(ChaveIntegracaoTest, WithoutTokenOrClientKeyNothingIsSent) {
  struct Case {
    const char* name;
    std::string token;
    std::string chaveCliente;
  };
  // Saved before the loop because the cases overwrite estado.token.
  const std::string token = estado.token;
  const std::vector<Case> cases = {
      {"no token", "", estado.chaveCliente},
      {"blank token", "  ", estado.chaveCliente},
      {"blank client key", token, " \t"},
  };
  for (const auto& c : cases) {
    apagaLog();
    estado.token = c.token;
    estado.chaveCliente = c.chaveCliente;
    cliente().ConfirmarCliente();
    cliente().GerarKeyIntegracao();
    EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaConfirmar(), linhaGerar()})) << c.name;
    EXPECT_EQ(estado.chaveIntegracao, "chave-antiga") << c.name;
  }
  // Checked once after all the cases: not one of them sent a request.
  EXPECT_TRUE(pedidos().empty());
  EXPECT_EQ(readFile(home() / "Config.ini"), configOriginal());
}

TEST_F(ChaveIntegracaoTest, ErrorStatusesAreLoggedDifferentlyByTheTwoOperations) {
  struct Case {
    const char* name;
    Route rota;
    int status;
    bool tabela;
    // "C" and "G" are replaced in the loop by linhaConfirmar() and linhaGerar(). "G0" is replaced
    // by the enable line logged with an emptied token.
    std::vector<std::string> log;  // with "C" and "G" for the two first lines
    std::vector<LogErpGravado::Linha> linhas;
    bool chaveNova;
    std::size_t pedidos = 2;  // requests sent by the two operations
  };
  const std::string erroInfo = "Erro ao confirmar o Cliente: HTTP/1.1 404 Not Found";
  const std::string erroInfo401 = "Erro ao confirmar o Cliente: HTTP/1.1 401 Unauthorized";
  const std::string erroEnable = "Erro ao gerar a x-integration-key: HTTP/1.1 403 Forbidden";
  const std::vector<Case> cases = {
      {"info 404 without the table", Route::Info, 404, false, {"C", "G", "Gerando x-integration-key."}, {}, true},
      {"info 404 with the table",
       Route::Info,
       404,
       true,
       {"C", erroInfo, "G", "Gerando x-integration-key."},
       {linhaErro("Confirmacao do Cliente", erroInfo)},
       true},
      // A 401 says the token is not taken: it is forgotten, and the enable
      // request, which would carry it, is not sent (the next pass renews).
      {"info 401 without the table", Route::Info, 401, false, {"C", "G0"}, {}, false, 1},
      {"info 401 with the table",
       Route::Info,
       401,
       true,
       {"C", erroInfo401, "G0"},
       {linhaErro("Confirmacao do Cliente", erroInfo401)},
       false,
       1},
      {"enable 403 without the table",
       Route::Enable,
       403,
       false,
       {"C", "Cliente Confirmado.", "G", erroEnable},
       {},
       false},
      {"enable 403 with the table",
       Route::Enable,
       403,
       true,
       {"C", "Cliente Confirmado.", "G", erroEnable},
       {linhaErro("Gerando x-integration-key", erroEnable)},
       false},
  };
  // Saved once and restored in every case, because the 401 cases forget the token.
  const std::string token = estado.token;
  for (const auto& c : cases) {
    estado.token = token;
    apagaLog();
    writeFile(home() / "Config.ini", configOriginal());
    estado.chaveIntegracao = "chave-antiga";
    logErp = LogErpGravado{};
    logErp.tabelaExiste = c.tabela;
    plataforma().clearFaults();
    plataforma().setFault(c.rota, Fault{Fault::Kind::Status, c.status, ""});
    // Requests are counted from here, so each case checks only the requests it sends itself.
    const std::size_t antes = plataforma().requests().size();

    // Built before the calls, because a 401 empties estado.token, and both the expected lines and
    // the expected file embed the token as it was.
    const std::string linhaC = linhaConfirmar();
    const std::string linhaG = linhaGerar();
    const std::string configAntes = configOriginal();

    cliente().ConfirmarCliente();
    cliente().GerarKeyIntegracao();

    std::vector<std::string> log = c.log;
    for (auto& l : log) {
      if (l == "C") l = linhaC;
      if (l == "G") l = linhaG;
      // After the 401 the token is empty, so the enable line shows "(vazio)" and no enable request
      // follows.
      if (l == "G0") l = "gerarkeyintegracao token=(vazio) x_integration_key=" + base::mascaraSegredo(estado.chaveCliente);
    }
    EXPECT_EQ(linhasLog(), log) << c.name;
    EXPECT_EQ(logErp.linhas, c.linhas) << c.name;
    EXPECT_EQ(plataforma().requests().size(), antes + c.pedidos) << c.name;
    if (c.chaveNova) {
      EXPECT_EQ(estado.chaveIntegracao, plataforma().issuedIntegrationKeys().back()) << c.name;
    } else {
      EXPECT_EQ(estado.chaveIntegracao, "chave-antiga") << c.name;
      // Two requests mean the file is untouched. With only one request (a 401 from info), the one
      // change is the emptied Token= value.
      EXPECT_EQ(readFile(home() / "Config.ini"),
                c.pedidos == 2 ? configAntes : base::replaceAll(configAntes, "Token=" + token, "Token="))
          << c.name;
    }
  }
}

// Every unreadable enable answer raises ErroGeral and leaves both the held key and the file
// unchanged. "Gerando x-integration-key." is still logged, because it comes before the answer is
// read. A key containing CR, or CR LF, is refused rather than written, since written into
// Config.ini it would start new lines or sections.
TEST_F(ChaveIntegracaoTest, AnUnreadableEnableAnswerRaisesAndKeepsTheKey) {
  struct Case {
    const char* name;
    Fault falha;
  };
  const std::vector<Case> cases = {
      {"not JSON", Fault{Fault::Kind::MalformedJson, 200, ""}},
      {"no integrationKey", Fault{Fault::Kind::MissingMember, 200, ""}},
      {"a JSON array", Fault{Fault::Kind::Body, 200, R"([{"integrationKey":"x"}])"}},
      {"a key with CR LF", Fault{Fault::Kind::Body, 200, R"({"integrationKey":"k\r\nToken=forjado"})"}},
      {"a key with CR", Fault{Fault::Kind::Body, 200, R"({"integrationKey":"k\r[Outra]"})"}},
  };
  for (const auto& c : cases) {
    apagaLog();
    plataforma().setFault(Route::Enable, c.falha);
    EXPECT_THROW(cliente().GerarKeyIntegracao(), api::ErroGeral) << c.name;
    EXPECT_EQ(estado.chaveIntegracao, "chave-antiga") << c.name;
    EXPECT_EQ(readFile(home() / "Config.ini"), configOriginal()) << c.name;
    EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaGerar(), "Gerando x-integration-key."})) << c.name;
  }
}

// A numeric integrationKey is stored as its decimal text, and extra members are ignored.
TEST_F(ChaveIntegracaoTest, ANumericKeyIsTakenAsItsText) {
  plataforma().setFault(Route::Enable, Fault{Fault::Kind::Body, 200, R"({"integrationKey":123456,"x":"y"})"});
  cliente().GerarKeyIntegracao();
  EXPECT_EQ(estado.chaveIntegracao, "123456");
  EXPECT_EQ(valorConfig("Chave_Integracao"), "123456");
}

// A directory at the file's path makes the write fail. IniError propagates, yet the held key has
// already been replaced by the issued one.
TEST_F(ChaveIntegracaoTest, AConfigIniThatCannotBeWrittenRaisesButTheNewKeyIsUsed) {
  std::filesystem::remove(home() / "Config.ini");
  std::filesystem::create_directory(home() / "Config.ini");
  EXPECT_THROW(cliente().GerarKeyIntegracao(), base::IniError);
  ASSERT_EQ(plataforma().issuedIntegrationKeys().size(), 1u);
  EXPECT_EQ(estado.chaveIntegracao, plataforma().issuedIntegrationKeys()[0]);
}

// A closed port gives a transport failure rather than a status. Both operations raise ErroGeral,
// the key is kept, and only the key lines are logged.
TEST_F(ChaveIntegracaoTest, AFailureOtherThanAnErrorStatusRaises) {
  estado.endereco = "https://127.0.0.1:" + std::to_string(portaFechada());
  EXPECT_THROW(cliente().ConfirmarCliente(), api::ErroGeral);
  EXPECT_THROW(cliente().GerarKeyIntegracao(), api::ErroGeral);
  EXPECT_EQ(estado.chaveIntegracao, "chave-antiga");
  EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaConfirmar(), linhaGerar()}));
}

}  // namespace
}  // namespace norva::testing
