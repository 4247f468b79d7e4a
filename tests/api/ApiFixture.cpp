/*
 * Support for the API tests. ApiTest starts a PlatformSandbox in its own temporary folder, with
 * tokens timed by the test clock. It copies the sandbox's base URL, token URL, credentials and CA
 * file into estado and config, from which cliente() builds each client. Other helpers read back
 * what a client leaves behind: today's operation log, Config.ini keys and XML files in the home
 * folder.
 */
#include "tests/api/ApiFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/CodePage.h"
#include "erp/LogOperacao.h"
#include "settings/ConfigServico.h"

namespace norva::testing {

LogErpGravado::Linha linhaErro(const std::string& evento, const std::string& mensagem) {
  // Field order is key, integration, event, message, status, company.
  return {"01", "Dominio", evento, mensagem, erp::TStatusLogERP::slErro, "01"};
}

ApiTest::ApiTest() {
  sandbox::SandboxOptions o;
  o.dir = pastaPlataforma_.path();
  // The stand-in's tokens age on the test's clock.
  o.clock = [relogio = &clock()] { return std::chrono::milliseconds(relogio->now().toMillis()); };
  plataforma_ = std::make_unique<sandbox::PlatformSandbox>(o);
  const auto& c = plataforma_->credentials();
  estado.chaveCliente = c.clientKey;
  estado.endereco = plataforma_->baseUrl();
  estado.empresa = "01";
  config.tokenEndpoint = plataforma_->tokenUrl();
  config.clientId = c.clientId;
  config.clientSecret = c.clientSecret;
  config.audience = c.audience;
  config.http.caBundle = plataforma_->caFile().string();
}

std::vector<std::string> ApiTest::linhasLog() const {
  std::vector<std::string> linhas;
  const auto arquivo = erp::arquivoLogDoDia();
  if (!std::filesystem::exists(arquivo)) return linhas;
  const std::string texto = base::codePageToUtf8(readFile(arquivo));
  std::size_t i = 0;
  // The text is split at CRLF. A final CRLF adds no empty line, since i then lands exactly on the
  // size. A last line without CRLF ends the loop through i = size + 2.
  while (i < texto.size()) {
    std::size_t fim = texto.find("\r\n", i);
    if (fim == std::string::npos) fim = texto.size();
    const std::string linha = texto.substr(i, fim - i);
    const std::size_t barra = linha.find('|');
    // Everything up to the first "|" is dropped, and a line without one is kept whole.
    linhas.push_back(barra == std::string::npos ? linha : linha.substr(barra + 1));
    i = fim + 2;
  }
  return linhas;
}

void ApiTest::apagaLog() const { std::filesystem::remove(erp::arquivoLogDoDia()); }

std::string ApiTest::valorConfig(const std::string& chave) const {
  return settings::configIni().readString(settings::kSecaoServico, chave);
}

std::vector<std::string> ApiTest::arquivosXml() const {
  std::vector<std::string> nomes;
  for (const auto& e : std::filesystem::directory_iterator(home())) {
    if (e.path().extension() == ".xml") nomes.push_back(e.path().filename().string());
  }
  return nomes;
}

std::string ApiTest::linhaCaminho() const { return "Caminho que salva o token: " + home().string() + "/"; }

// The ASSERTs return from this void helper on failure. The log is cleared afterwards, so a test
// sees only the lines of its own steps.
void ApiTest::obtemCredenciais() {
  cliente().GeraToken();
  cliente().GerarKeyIntegracao();
  ASSERT_FALSE(estado.token.empty()) << "no token from the stand-in";
  ASSERT_FALSE(estado.chaveIntegracao.empty()) << "no integration key from the stand-in";
  apagaLog();
}

// Binding to port 0, left there by the value-initialised address, lets the system choose a free
// loopback port, which getsockname reads back. The socket is then closed, so nothing listens
// there.
int portaFechada() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    throw std::runtime_error("cannot pick a free port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

std::string outroSegredo(std::string segredo) {
  // Examples: "abc" gives "xbc", "xbc" gives "ybc", and an empty secret gives "x".
  if (segredo.empty()) return "x";
  segredo[0] = segredo[0] == 'x' ? 'y' : 'x';
  return segredo;
}

}  // namespace norva::testing
