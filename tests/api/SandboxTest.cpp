// The stand-in itself: it refuses what the real platform refuses, and it runs
// as a program that tools and demos control over its own HTTPS interface.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "api/Erros.h"
#include "api/Http.h"
#include "api/Multipart.h"
#include "base/Descritor.h"
#include "base/Texto.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

int statusDe(const api::RequisicaoHttp& r, const api::OpcoesHttp& o) {
  try {
    return api::executa(r, o).status;
  } catch (const api::ErroHttp& e) {
    return e.status();
  }
}

TEST_F(ApiTest, TheStandInRefusesWhatThePlatformRefuses) {
  obtemCredenciais();
  const std::string bearer = "Bearer " + estado.token;
  auto pedido = [&](std::string metodo, std::string caminho, std::string chave, std::string autorizacao) {
    api::RequisicaoHttp r;
    r.metodo = std::move(metodo);
    r.url = estado.endereco + caminho;
    r.cabecalhos = {{"Authorization", std::move(autorizacao)}, {"x-integration-key", std::move(chave)}};
    return r;
  };
  auto envio = [&](std::string corpo, std::string boundary, std::string chave) {
    auto r = pedido("POST", "/invoice/v3/batches", std::move(chave), bearer);
    r.cabecalhos.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    r.corpo = std::move(corpo);
    return r;
  };
  const auto bom = api::montaCorpoEnvio("1.xml", "<a/>\r\n", "XyZ");
  const std::string trocado = base::replaceAll(base::replaceAll(bom.corpo, "file[]", "tmp"), "\"query\"", "\"file[]\"");
  const auto& c = plataforma().credentials();
  struct Case {
    const char* name;
    api::RequisicaoHttp req;
    int status;
  };
  const std::vector<Case> cases = {
      {"info without a token", pedido("GET", "/integration/v1/activation/info", c.clientKey, ""), 401},
      {"info with a token it did not issue",
       pedido("GET", "/integration/v1/activation/info", c.clientKey, "Bearer sbx.forged"), 401},
      {"info with the integration key in place of the client key",
       pedido("GET", "/integration/v1/activation/info", estado.chaveIntegracao, bearer), 403},
      {"info as intended", pedido("GET", "/integration/v1/activation/info", c.clientKey, bearer), 200},
      {"upload with the client key", envio(bom.corpo, "XyZ", c.clientKey), 403},
      {"upload with its parts swapped", envio(trocado, "XyZ", estado.chaveIntegracao), 400},
      {"upload with another boundary", envio(bom.corpo, "Other", estado.chaveIntegracao), 400},
      {"upload without its query part",
       envio(bom.corpo.substr(0, bom.corpo.find("--XyZ\r\nContent-Disposition: form-data; name=\"query\"")) +
                 "--XyZ--\r\n",
             "XyZ", estado.chaveIntegracao),
       400},
      {"upload as intended", envio(bom.corpo, "XyZ", estado.chaveIntegracao), 201},
      {"status of an unknown batch", pedido("GET", "/invoice/v3/batches/nada", estado.chaveIntegracao, bearer), 404},
  };
  for (const auto& k : cases) EXPECT_EQ(statusDe(k.req, config.http), k.status) << k.name;
  ASSERT_EQ(plataforma().batches().size(), 1u);
  EXPECT_EQ(plataforma().batches()[0].content, "<a/>\r\n");

  // Wrong OAuth values are refused too.
  config.clientSecret = "x" + config.clientSecret.substr(1);
  estado.token = "anterior";
  cliente().GeraToken();
  EXPECT_EQ(estado.token, "anterior");
}

// A control request as a tool sends it, with its answer's status and body.
struct RespostaControle {
  int status = 0;
  std::string corpo;
};

RespostaControle controle(const sandbox::PlatformSandbox& p, const std::string& metodo, const std::string& rota,
                          const std::string& autorizacao, const std::string& corpo = "") {
  httplib::SSLClient c("127.0.0.1", p.port());
  c.set_ca_cert_path(p.caFile().string());
  c.enable_server_certificate_verification(true);
  httplib::Headers h;
  if (!autorizacao.empty()) h.emplace("Authorization", autorizacao);
  httplib::Result r = metodo == "GET"      ? c.Get(rota, h)
                      : metodo == "DELETE" ? c.Delete(rota, h)
                                           : c.Post(rota, h, corpo, "application/json");
  if (!r) throw std::runtime_error(metodo + " " + rota + ": " + httplib::to_string(r.error()));
  return {r->status, r->body};
}

TEST_F(ApiTest, TheControlRoutesAnswerOnlyToTheControlToken) {
  obtemCredenciais();  // the record now holds the client secret, a token and a key
  ASSERT_FALSE(cliente().EnviarXMLNotas("<nfe>segredo da nota</nfe>", "77").empty());
  const auto& c = plataforma().credentials();
  const std::string token = plataforma().controlToken();
  ASSERT_GE(token.size(), 32u);

  struct Rota {
    const char* metodo;
    const char* rota;
    const char* corpo;
  };
  const Rota rotas[] = {
      {"GET", "/_sandbox/requests", ""},
      {"GET", "/_sandbox/batches", ""},
      {"POST", "/_sandbox/faults", R"({"route":"token","kind":"status","status":503})"},
      {"DELETE", "/_sandbox/faults", ""},
      {"POST", "/_sandbox/verdicts", R"({"fileName":"","code":"SE1","message":"x"})"},
      {"DELETE", "/_sandbox/verdicts", ""},
      {"POST", "/_sandbox/release", ""},
      {"GET", "/_sandbox/nothing-here", ""},
  };
  const std::string recusadas[] = {
      "",                                   // none
      "Bearer ",                            // empty
      "Bearer " + token.substr(1) + "x",    // another value of the same length
      "Bearer " + token + "x",              // longer
      "Bearer " + token.substr(0, 10),      // a prefix
      token,                                // without its scheme
      "Basic " + token,                     // another scheme
      "Bearer " + estado.token,             // a platform token is no control token
  };
  plataforma().setVerdict("", "SA2", "guardado");
  for (const Rota& r : rotas) {
    for (const std::string& autorizacao : recusadas) {
      const RespostaControle resp = controle(plataforma(), r.metodo, r.rota, autorizacao, r.corpo);
      EXPECT_EQ(resp.status, 401) << r.metodo << " " << r.rota << " with [" << autorizacao << "]";
      for (const std::string& segredo : {c.clientSecret, c.clientKey, estado.token, estado.chaveIntegracao,
                                         std::string("segredo da nota"), std::string("77.xml")}) {
        EXPECT_EQ(resp.corpo.find(segredo), std::string::npos) << r.rota << " gave away " << segredo;
      }
    }
  }
  // Nothing refused changed the stand-in: no fault on the token route, the
  // verdict still there, the batch still kept.
  cliente().GeraToken();
  EXPECT_EQ(plataforma().issuedTokens().size(), 2u);
  const std::string status = cliente().ConsultaXML(plataforma().batches().at(0).id);
  EXPECT_NE(status.find("guardado"), std::string::npos) << status;

  // With the token the same routes answer.
  const std::string bearer = "Bearer " + token;
  const RespostaControle pedidos = controle(plataforma(), "GET", "/_sandbox/requests", bearer);
  EXPECT_EQ(pedidos.status, 200);
  EXPECT_NE(pedidos.corpo.find(c.clientSecret), std::string::npos) << "the record is for the token's holder";
  EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/faults", bearer, rotas[2].corpo).status, 200);
  apagaLog();
  cliente().GeraToken();
  EXPECT_EQ(plataforma().issuedTokens().size(), 2u) << "the fault set with the token holds";
  EXPECT_EQ(controle(plataforma(), "DELETE", "/_sandbox/faults", bearer).status, 200);
  EXPECT_EQ(controle(plataforma(), "GET", "/_sandbox/nothing-here", bearer).status, 404);
}

// Runs the platform-sandbox program and reads the first line it prints.
class Programa {
 public:
  explicit Programa(const std::filesystem::path& pasta) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acoes, fds[0]);
    const std::string exe = NORVA_PLATFORM_SANDBOX;
    const std::string dir = pasta.string();
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--dir"),
                               const_cast<char*>(dir.c_str()), nullptr};
    const int r = ::posix_spawn(&pid_, exe.c_str(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(fds[1]);
    if (r != 0) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start " + exe);
    }
    saida_ = ::fdopen(fds[0], "r");
  }
  ~Programa() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (saida_ != nullptr) ::fclose(saida_);
  }
  // Blocks until the program prints a line (or closes its output).
  std::string linha() {
    char buf[512];
    if (std::fgets(buf, sizeof buf, saida_) == nullptr) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // SIGTERM, then the exit status.
  int termina() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* saida_ = nullptr;
};

std::string valorEnv(const std::string& env, const std::string& chave) {
  const std::size_t i = env.find("\n" + chave + "=");
  if (i == std::string::npos) return {};
  const std::size_t inicio = i + chave.size() + 2;
  return env.substr(inicio, env.find('\n', inicio) - inicio);
}

TEST_F(ApiTest, TheSandboxProgramServesTheServiceAndIsControlledOverHttps) {
  TempDir pasta;
  Programa programa(pasta.path());
  const std::string primeira = programa.linha();
  ASSERT_TRUE(primeira.starts_with("platform-sandbox listening on https://127.0.0.1:")) << primeira;
  const std::string env = readFile(pasta.path() / "sandbox.env");
  struct stat info {};
  ASSERT_EQ(::stat((pasta.path() / "sandbox.env").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "sandbox.env holds the client secret and the control token";
  const std::string endereco = valorEnv(env, "SANDBOX_ENDERECO");
  const std::string controleToken = valorEnv(env, "SANDBOX_CONTROL_TOKEN");
  ASSERT_FALSE(controleToken.empty()) << env;
  const std::pair<std::string, std::string> autorizacao{"Authorization", "Bearer " + controleToken};
  EXPECT_EQ(primeira, "platform-sandbox listening on " + endereco);
  EXPECT_EQ("https://127.0.0.1:" + base::trim(readFile(pasta.path() / "port")), endereco);

  config.tokenEndpoint = valorEnv(env, "NORVA_TOKEN_ENDPOINT");
  config.clientId = valorEnv(env, "NORVA_CLIENT_ID");
  config.clientSecret = valorEnv(env, "NORVA_CLIENT_SECRET");
  config.audience = valorEnv(env, "NORVA_AUDIENCE");
  config.http.caBundle = valorEnv(env, "NORVA_CA_BUNDLE");
  estado.endereco = endereco;
  estado.chaveCliente = valorEnv(env, "SANDBOX_CHAVE_CLIENTE");

  // Told to refuse token requests, then to behave again.
  api::RequisicaoHttp falha;
  falha.metodo = "POST";
  falha.url = endereco + "/_sandbox/faults";
  falha.cabecalhos = {{"Content-Type", "application/json"}, autorizacao};
  falha.corpo = R"({"route":"token","kind":"status","status":503})";
  api::executa(falha, config.http);
  cliente().GeraToken();
  EXPECT_TRUE(estado.token.empty());
  falha.corpo = R"({"route":"token","kind":"nonsense"})";
  EXPECT_THROW(api::executa(falha, config.http), api::ErroHttp);

  falha.corpo = R"({"route":"token","kind":"none"})";
  api::executa(falha, config.http);
  cliente().GeraToken();
  cliente().GerarKeyIntegracao();
  EXPECT_FALSE(cliente().EnviarXMLNotas("<nfe/>", "99").empty());

  api::RequisicaoHttp lotes;
  lotes.url = endereco + "/_sandbox/batches";
  lotes.cabecalhos = {autorizacao};
  const std::string corpo = api::executa(lotes, config.http).corpo;
  EXPECT_NE(corpo.find("\"fileName\":\"99.xml\""), std::string::npos) << corpo;
  api::RequisicaoHttp pedidos;
  pedidos.url = endereco + "/_sandbox/requests";
  pedidos.cabecalhos = {autorizacao};
  const std::string registro = api::executa(pedidos, config.http).corpo;
  EXPECT_NE(registro.find("\"target\":\"/invoice/v3/batches\""), std::string::npos);
  EXPECT_EQ(registro.find("/_sandbox/"), std::string::npos) << "control requests are not recorded";
  pedidos.cabecalhos = {{"Authorization", "Bearer " + controleToken.substr(1) + "x"}};
  try {
    api::executa(pedidos, config.http);
    ADD_FAILURE() << "the record was handed out without the control token";
  } catch (const api::ErroHttp& e) {
    EXPECT_EQ(e.status(), 401);
  }

  EXPECT_EQ(programa.termina(), 0);
}

// The TCP_NODELAY value of every connection this process accepted on `porta`:
// its sockets bound to that port that are not listening.
std::vector<int> noDelayDasConexoesAceitas(int porta) {
  std::vector<int> valores;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(e.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in local{};
    socklen_t n = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != porta)
      continue;
    int ouvindo = 0;
    n = sizeof ouvindo;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &ouvindo, &n) != 0 || ouvindo != 0) continue;
    int noDelay = 0;
    n = sizeof noDelay;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &n) == 0) valores.push_back(noDelay);
  }
  return valores;
}

// An answer goes out in several small writes (headers, body, TLS records).
// With Nagle's algorithm on, the second waits for the client's delayed
// acknowledgement, some 40 ms per exchange, and every test and benchmark
// would time the stand-in instead of the client.
TEST_F(ApiTest, TheStandInSendsEveryWriteAtOnce) {
  const base::DescritorUnico cliente = base::possui(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(cliente);
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(static_cast<std::uint16_t>(plataforma().port()));
  ::inet_pton(AF_INET, "127.0.0.1", &destino.sin_addr);
  ASSERT_EQ(::connect(cliente.get().fd(), reinterpret_cast<const sockaddr*>(&destino), sizeof destino), 0);

  // The stand-in's thread accepts the connection shortly after.
  std::vector<int> valores;
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((valores = noDelayDasConexoesAceitas(plataforma().port())).empty() &&
         std::chrono::steady_clock::now() < prazo) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(valores.empty()) << "the stand-in did not accept the connection";
  EXPECT_THAT(valores, ::testing::Each(::testing::Ne(0)));
}

}  // namespace
}  // namespace norva::testing
