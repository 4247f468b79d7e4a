// The token request against a real, standards-strict OAuth 2.0 server: npm's
// oidc-provider with one client-credentials client, installed into the build
// folder by scripts/peers/oidc-provider/instala. Only an unreachable npm
// skips it.
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>

#include "api/Erros.h"
#include "api/Http.h"
#include "base/Texto.h"
#include "tests/api/ApiFixture.h"
#include "tests/support/Processo.h"
#include "tools/platform-sandbox/TestCertificates.h"

namespace norva::testing {
namespace {

using namespace std::chrono_literals;

class OidcProviderTest : public ApiTest {
 protected:
  void SetUp() override {
    const char* pronto = std::getenv("NORVA_TEST_OIDC_PROVIDER_DIR");
    const std::string pasta = pronto != nullptr && *pronto != '\0' ? pronto : NORVA_OIDC_PROVIDER_DIR;
    const int r = std::system(("'" NORVA_OIDC_INSTALA "' '" + pasta + "'").c_str());
    const int status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    if (status == 3) GTEST_SKIP() << "npm or its registry cannot be reached: oidc-provider could not be installed";
    ASSERT_EQ(status, 0) << "scripts/peers/oidc-provider/instala failed";

    const auto certificados = sandbox::makeTestCertificates({"127.0.0.1"});
    writeFile(pasta_.path() / "ca.pem", certificados.caPem);
    writeFile(pasta_.path() / "cert.pem", certificados.serverPem);
    writeFile(pasta_.path() / "key.pem", certificados.serverKeyPem);
    const auto arquivoPorta = pasta_.path() / "port";
    servidor_ = std::make_unique<Processo>(
        "/usr/bin/env", std::vector<std::string>{"node", pasta + "/servidor.mjs", arquivoPorta.string(),
                                                 (pasta_.path() / "cert.pem").string(),
                                                 (pasta_.path() / "key.pem").string(), config.clientId,
                                                 config.clientSecret},
      true);
    // The server writes the file once it listens (renamed into place whole).
    const auto prazo = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(arquivoPorta) && std::chrono::steady_clock::now() < prazo) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(arquivoPorta)) << "oidc-provider did not start: " << servidor_->leSaida();
    const std::string porta = base::trim(readFile(arquivoPorta));
    config.tokenEndpoint = "https://127.0.0.1:" + porta + "/token";
    config.http.caBundle = (pasta_.path() / "ca.pem").string();
  }

  TempDir pasta_;
  std::unique_ptr<Processo> servidor_;
};

TEST_F(OidcProviderTest, TheServiceGetsATokenFromAStandardsStrictServer) {
  cliente().GeraToken();
  EXPECT_EQ(linhasLog(), (std::vector<std::string>{linhaCaminho(), "Gerou o Token"}));
  EXPECT_FALSE(estado.token.empty());
  EXPECT_EQ(valorConfig("Token"), estado.token);
  EXPECT_EQ(valorConfig("Validade_Token"), "600") << "the server's client-credentials lifetime";
}

TEST_F(OidcProviderTest, TheServerRefusesTwoClientAuthenticationMethodsAndTheLineSaysWhy) {
  // What the service once sent: an empty Basic header beside the body's credentials.
  api::RequisicaoHttp req;
  req.metodo = "POST";
  req.url = config.tokenEndpoint;
  req.cabecalhos = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Basic Og=="}};
  req.corpo = "grant_type=client_credentials&client_id=" + config.clientId + "&client_secret=" + config.clientSecret;
  try {
    api::executa(req, config.http);
    ADD_FAILURE() << "the server took two methods";
  } catch (const api::ErroHttp& e) {
    EXPECT_EQ(e.status(), 400);
    EXPECT_NE(e.corpo().find("client authentication must only be provided using one mechanism"), std::string::npos)
        << e.corpo();
  }

  // A client the server does not know: the line carries its OAuth reason.
  config.clientSecret = outroSegredo(config.clientSecret);
  cliente().GeraToken();
  const auto log = linhasLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[1], ::testing::StartsWith("Erro ao gerar o Token: HTTP/1.1 401 Unauthorized (invalid_client: "))
      << log[1];
  EXPECT_EQ(log[1].find(config.clientSecret), std::string::npos);
}

}  // namespace
}  // namespace norva::testing
