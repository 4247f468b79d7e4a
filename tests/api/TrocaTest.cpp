// How every exchange is set up: verified TLS, no redirection, time-outs.
#include <arpa/inet.h>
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
