// No secret reaches a log, whatever happens to the exchanges.
#include "api/Erros.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;

TEST_F(ApiTest, NoSecretAppearsInTheLogs) {
  auto tenta = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception&) {
    }
  };
  // A truncated token answer (holding a token), an error status on every
  // route, then a whole successful round.
  plataforma().setFault(Route::Token, Fault{Fault::Kind::MalformedJson, 200, ""});
  cliente().GeraToken();
  plataforma().clearFaults();
  cliente().GeraToken();
  plataforma().setFault(Route::Enable, Fault{Fault::Kind::MalformedJson, 200, ""});
  tenta([&] { cliente().GerarKeyIntegracao(); });
  plataforma().clearFaults();
  for (Route r : {Route::Info, Route::Enable, Route::Upload, Route::Status}) {
    plataforma().setFault(r, Fault{Fault::Kind::Status, 401, ""});
  }
  // Each 401 forgets the token: it is handed back before the next request,
  // so that every route's error line is written with a token held.
  const std::string token = estado.token;
  cliente().ConfirmarCliente();
  estado.token = token;
  cliente().GerarKeyIntegracao();
  estado.token = token;
  estado.chaveIntegracao = "chave-de-integracao-guardada-123";
  cliente().EnviarXMLNotas("<nfe/>", "1");
  estado.token = token;
  cliente().ConsultaXML("1");
  plataforma().clearFaults();
  estado.token = token;
  cliente().ConfirmarCliente();
  cliente().GerarKeyIntegracao();
  const std::string id = cliente().EnviarXMLNotas("<nfe/>", "1");
  cliente().ConsultaXML(id);
  estado.token = "tok\nX: 1" + plataforma().issuedTokens().back();
  tenta([&] { cliente().ConfirmarCliente(); });

  std::vector<std::string> segredos = {plataforma().credentials().clientSecret, plataforma().credentials().clientKey,
                                       "chave-de-integracao-guardada-123"};
  for (const auto& t : plataforma().issuedTokens()) segredos.push_back(t);
  for (const auto& k : plataforma().issuedIntegrationKeys()) segredos.push_back(k);
  ASSERT_GE(plataforma().issuedTokens().size(), 2u);
  ASSERT_GE(plataforma().issuedIntegrationKeys().size(), 2u);

  std::string logs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home() / "Logs")) {
    if (e.is_regular_file()) logs += readFile(e.path());
  }
  ASSERT_NE(logs.find("Erro ao Enviar XML"), std::string::npos) << "the round did not run as planned";
  for (const auto& l : logErp.linhas) logs += l.sMensagem;
  for (const auto& s : segredos) {
    EXPECT_EQ(logs.find(s), std::string::npos) << "a secret ending in " << s.substr(s.size() - 4) << " was logged";
    // Nor a long piece of it.
    EXPECT_EQ(logs.find(s.substr(0, 12)), std::string::npos) << "the start of a secret was logged";
  }
}

}  // namespace
}  // namespace norva::testing
