// How every exchange is set up: verified TLS, no redirection, time-outs.
#include <arpa/inet.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/Erros.h"
#include "api/Http.h"
#include "base/Texto.h"
#include "tests/api/ApiFixture.h"
#include "tools/platform-sandbox/TestCertificates.h"

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;
using namespace std::chrono_literals;

std::string mensagemDe(const std::function<void()>& f) {
  try {
    f();
  } catch (const api::ErroGeral& e) {
    return e.what();
  }
  return "(no ErroGeral raised)";
}

// A loopback socket that takes connections into its queue and never answers.
class PortaMuda {
 public:
  PortaMuda() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      throw std::runtime_error("cannot open a silent port");
    }
    porta_ = ntohs(a.sin_port);
  }
  ~PortaMuda() { ::close(fd_); }
  int porta() const { return porta_; }

 private:
  int fd_ = -1;
  int porta_ = 0;
};

TEST_F(ApiTest, AStalledPlatformEndsInTheTimeOutAsAGeneralFailure) {
  config.http.tempos.total = 1s;
  plataforma().setFault(Route::Token, Fault{Fault::Kind::Stall, 0, ""});
  cliente().GeraToken();
  const auto log = linhasLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("Erro geral ao gerar o token: POST " + plataforma().tokenUrl() + ": ")) << log[1];
  EXPECT_NE(log[1].find("timed out"), std::string::npos) << log[1];
  EXPECT_TRUE(estado.token.empty());

  // An upload that stalls raises and leaves no file behind.
  plataforma().release();
  plataforma().clearFaults();
  config.http.tempos.total = std::chrono::seconds(30);
  obtemCredenciais();
  config.http.tempos.total = 1s;
  plataforma().setFault(Route::Upload, Fault{Fault::Kind::Stall, 0, ""});
  const std::string msg = mensagemDe([&] { cliente().EnviarXMLNotas("<nfe/>", "123"); });
  EXPECT_NE(msg.find("timed out"), std::string::npos) << msg;
  EXPECT_TRUE(arquivosXml().empty());
}

TEST_F(ApiTest, AConnectionThatNeverCompletesEndsInTheConnectTimeOut) {
  const PortaMuda muda;
  config.http.tempos.conexao = 300ms;
  config.http.tempos.total = 60s;
  estado.token = "t";
  const std::string msg = mensagemDe([&] {
    api::RequisicaoHttp r;
    r.url = "https://127.0.0.1:" + std::to_string(muda.porta()) + "/integration/v1/activation/info";
    api::executa(r, config.http);
  });
  EXPECT_NE(base::asciiLower(msg).find("timeout"), std::string::npos) << msg;
}

TEST_F(ApiTest, ACertificateThatDoesNotVerifyIsRefused) {
  TempDir outra;
  const std::string outraCa = (outra.path() / "outra-ca.pem").string();
  writeFile(outraCa, sandbox::makeTestCertificates({"127.0.0.1"}).caPem);
  sandbox::SandboxOptions o;
  o.dir = outra.path() / "nome-errado";
  o.certificateNames = {"platform.invalid"};
  sandbox::PlatformSandbox nomeErrado(o);

  struct Case {
    const char* name;
    std::string url;
    std::string caBundle;
    sandbox::PlatformSandbox* servidor;
  };
  const std::vector<Case> cases = {
      {"signed by an unknown CA", plataforma().tokenUrl(), outraCa, &plataforma()},
      {"test CA not among the system's roots", plataforma().tokenUrl(), "", &plataforma()},
      {"issued for another host name", nomeErrado.tokenUrl(), nomeErrado.caFile().string(), &nomeErrado},
  };
  for (const auto& c : cases) {
    apagaLog();
    config.tokenEndpoint = c.url;
    config.http.caBundle = c.caBundle;
    estado.token = "anterior";
    cliente().GeraToken();
    const auto log = linhasLog();
    ASSERT_EQ(log.size(), 2u) << c.name;
    EXPECT_TRUE(log[1].starts_with("Erro geral ao gerar o token: ")) << c.name << ": " << log[1];
    EXPECT_EQ(estado.token, "anterior") << c.name;
    EXPECT_TRUE(c.servidor->requests().empty()) << c.name << ": no request may pass a refused handshake";
  }
  EXPECT_TRUE(nomeErrado.issuedTokens().empty());
}

TEST_F(ApiTest, ARedirectionIsNotFollowed) {
  plataforma().setFault(Route::Token, Fault{Fault::Kind::Redirect, 302, ""});
  cliente().GeraToken();
  const auto log = linhasLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("Erro geral ao gerar o token: ")) << log[1];
  EXPECT_NE(log[1].find("302"), std::string::npos) << log[1];
  ASSERT_EQ(plataforma().requests().size(), 1u) << "the redirection's target must not be asked";
  EXPECT_TRUE(plataforma().issuedTokens().empty());
  EXPECT_TRUE(estado.token.empty());

  plataforma().clearFaults();
  obtemCredenciais();
  plataforma().setFault(Route::Upload, Fault{Fault::Kind::Redirect, 302, ""});
  const std::size_t antes = plataforma().requests().size();
  EXPECT_THROW(cliente().EnviarXMLNotas("<nfe/>", "123"), api::ErroGeral);
  EXPECT_EQ(plataforma().requests().size(), antes + 1);
  EXPECT_TRUE(plataforma().batches().empty());
  EXPECT_TRUE(arquivosXml().empty());
}

TEST_F(ApiTest, AReplyBodyOverTheCapStopsTheExchangeAsAGeneralFailure) {
  constexpr std::size_t kPadrao = 16 * 1024 * 1024;
  constexpr std::size_t kPequeno = 4096;
  enum Fim { aceita, geral, http };
  struct Case {
    const char* name;
    Fault::Kind kind;
    int status;
    std::size_t size;
    std::size_t cap;  // 0: the default
    Fim fim;
  };
  const Case cases[] = {
      {"announced, one byte over", Fault::Kind::SizedBody, 200, kPequeno + 1, kPequeno, geral},
      {"chunked, one byte over", Fault::Kind::ChunkedBody, 200, kPequeno + 1, kPequeno, geral},
      {"announced, exactly the cap", Fault::Kind::SizedBody, 200, kPequeno, kPequeno, aceita},
      {"chunked, exactly the cap", Fault::Kind::ChunkedBody, 200, kPequeno, kPequeno, aceita},
      {"an error status keeps its own failure", Fault::Kind::ChunkedBody, 500, 4 * kPequeno, kPequeno, http},
      {"default cap, chunked, one byte over", Fault::Kind::ChunkedBody, 200, kPadrao + 1, 0, geral},
      {"default cap, announced, one byte over", Fault::Kind::SizedBody, 200, kPadrao + 1, 0, geral},
      {"default cap, chunked, exactly the cap", Fault::Kind::ChunkedBody, 200, kPadrao, 0, aceita},
  };
  api::RequisicaoHttp r;
  r.url = estado.endereco + "/invoice/v3/batches/1";
  for (const auto& c : cases) {
    plataforma().setFault(Route::Status, Fault{c.kind, c.status, "", c.size});
    api::OpcoesHttp opcoes = config.http;
    if (c.cap != 0) opcoes.limiteResposta = c.cap;
    const std::size_t limite = c.cap != 0 ? c.cap : kPadrao;
    try {
      const api::RespostaHttp resposta = api::executa(r, opcoes);
      EXPECT_EQ(c.fim, aceita) << c.name;
      EXPECT_EQ(resposta.corpo.size(), c.size) << c.name;
    } catch (const api::ErroHttp& e) {
      EXPECT_EQ(c.fim, http) << c.name << ": " << e.what();
      EXPECT_EQ(e.status(), c.status) << c.name;
    } catch (const api::ErroGeral& e) {
      EXPECT_EQ(c.fim, geral) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("larger than " + std::to_string(limite) + " bytes"), std::string::npos)
          << c.name << ": " << e.what();
    }
  }

  // Through an operation: the token request fails as any general failure does.
  plataforma().setFault(Route::Token, Fault{Fault::Kind::ChunkedBody, 200, "", kPequeno + 1});
  config.http.limiteResposta = kPequeno;
  estado.token = "anterior";
  cliente().GeraToken();
  const auto log = linhasLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("Erro geral ao gerar o token: POST " + plataforma().tokenUrl() + ": the reply body"))
      << log[1];
  EXPECT_EQ(estado.token, "anterior");
}

TEST_F(ApiTest, OnlyHttpsIsSpoken) {
  estado.token = "t";
  estado.endereco = "http://127.0.0.1:" + std::to_string(plataforma().port());
  EXPECT_THROW(cliente().ConfirmarCliente(), api::ErroGeral);
  EXPECT_TRUE(plataforma().requests().empty());
}

TEST_F(ApiTest, AStoredValueWithALineBreakIsNotSentAsAHeader) {
  estado.token = "tok\r\nX-Injected: 1";
  const std::string msg = mensagemDe([&] { cliente().ConfirmarCliente(); });
  EXPECT_NE(msg.find("Authorization"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("X-Injected"), std::string::npos) << "the value is not quoted: " << msg;
  EXPECT_TRUE(plataforma().requests().empty());
}

}  // namespace
}  // namespace norva::testing

namespace norva::testing {
namespace {

TEST_F(ApiTest, AnEncodedAnswerIsDecodedAsTheClientAnnouncedIt) {
  plataforma().setGzip(true);
  cliente().GeraToken();
  ASSERT_EQ(plataforma().issuedTokens().size(), 1u);
  EXPECT_EQ(estado.token, plataforma().issuedTokens()[0]) << ::testing::PrintToString(linhasLog());
  cliente().GerarKeyIntegracao();
  const std::string id = cliente().EnviarXMLNotas("<nfe/>", "N1");
  EXPECT_FALSE(id.empty()) << "the platform kept the batch; its answer must be read";
  EXPECT_NE(cliente().ConsultaXML(id).find("SA2"), std::string::npos);
  const auto reqs = plataforma().requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_NE(reqs[0].header("Accept-Encoding").find("gzip"), std::string::npos) << reqs[0].header("Accept-Encoding");

  // The server library compresses on its own for a client that accepts it.
  plataforma().setGzip(false);
  EXPECT_FALSE(cliente().EnviarXMLNotas("<nfe/>", "N2").empty());
}

TEST_F(ApiTest, AUserAndPasswordInAConfiguredAddressAreNeitherLoggedNorSent) {
  const std::string porta = std::to_string(plataforma().port());
  // Through to the stand-in: no Basic header of curl's own from the address.
  config.tokenEndpoint = "https://admin:hunter2pw@127.0.0.1:" + porta + "/oauth/token";
  cliente().GeraToken();
  ASSERT_EQ(plataforma().requests().size(), 1u);
  EXPECT_EQ(plataforma().requests()[0].headerCount("Authorization"), 0u);
  EXPECT_FALSE(estado.token.empty());

  // Failures name the address without them.
  apagaLog();
  const std::string fechada = std::to_string(portaFechada());
  config.tokenEndpoint = "https://admin:hunter2pw@127.0.0.1:" + fechada + "/oauth/token";
  cliente().GeraToken();
  estado.endereco = "https://op%40erp:hunter2pw@127.0.0.1:" + fechada;
  estado.chaveIntegracao = "k";
  EXPECT_THROW(cliente().EnviarXMLNotas("<nfe/>", "N1"), api::ErroGeral);
  const std::string msg = mensagemDe([&] { cliente().ConsultaXML("1"); });
  estado.endereco = "https://admin:hunter2pw@127.0.0.1:" + porta;
  plataforma().setFault(Route::Info, Fault{Fault::Kind::Status, 401, ""});
  cliente().ConfirmarCliente();

  std::string tudo = msg + "\n" + estado.ultimaFalhaAutenticacao;
  for (const auto& l : linhasLog()) tudo += "\n" + l;
  EXPECT_EQ(tudo.find("hunter2pw"), std::string::npos) << tudo;
  EXPECT_EQ(tudo.find("admin"), std::string::npos) << tudo;
  EXPECT_EQ(tudo.find("op%40erp"), std::string::npos) << tudo;
  EXPECT_NE(tudo.find("POST https://127.0.0.1:" + fechada + "/oauth/token: "), std::string::npos) << tudo;
  EXPECT_NE(msg.find("GET https://127.0.0.1:" + fechada + "/invoice/v3/batches/1: "), std::string::npos) << msg;
}

// With ca_bundle set, only the bundle's CAs are trusted, not also those of
// the system's CA folder (Debian's libcurl has one built in). The check runs
// in a mount namespace of its own in which a folder holding the other
// stand-in's CA takes the place of /etc/ssl/certs, so the machine's trust is
// never touched.
TEST_F(ApiTest, WithACaBundleTheSystemsCaFolderIsNotTrusted) {
  if (std::system("unshare --mount --propagation private true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no mount namespace can be made here (needs root or CAP_SYS_ADMIN)";
  }
  TempDir outra;
  sandbox::SandboxOptions o;
  o.dir = outra.path() / "sandbox";
  sandbox::PlatformSandbox fora(o);
  const std::filesystem::path pasta = outra.path() / "certs";
  std::filesystem::create_directories(pasta);
  writeFile(pasta / "fora.pem", readFile(fora.caFile()));
  // The folder's default bundle holds the first stand-in's CA only: a
  // request trusting the system's roots can reach the second one through
  // the folder alone, which shows that the folder is read.
  writeFile(pasta / "ca-certificates.crt", readFile(plataforma().caFile()));
  ASSERT_EQ(std::system(("openssl rehash '" + pasta.string() + "' >/dev/null 2>&1").c_str()), 0);

  auto troca = [&](const std::string& bundle) {
    const std::string cmd = "unshare --mount --propagation private sh -c 'mount --bind \"$0\" /etc/ssl/certs && "
                            "exec \"$1\" \"$2\" \"$3\"' '" +
                            pasta.string() + "' '" NORVA_API_TROCA "' '" + fora.baseUrl() + "/invoice/v3/batches/1' '" +
                            bundle + "' 2>&1";
    std::string saida;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) saida += buf;
    const int status = p != nullptr ? ::pclose(p) : -1;
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, saida);
  };
  const auto sistema = troca("");
  ASSERT_EQ(sistema.first, 0) << "the folder did not take the place of the system's: " << sistema.second;
  const auto bundle = troca(plataforma().caFile().string());
  EXPECT_EQ(bundle.first, 3) << bundle.second;
  EXPECT_EQ(fora.requests().size(), 1u) << "only the exchange trusting the system's roots gets through";
}

}  // namespace
}  // namespace norva::testing
