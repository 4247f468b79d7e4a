/*
 * Test client for the panel: it opens a loopback TCP connection, writes a request, reads until the
 * server closes or a deadline passes, and splits the reply into status, lower-cased headers and
 * body. enviaBruto and get use one connection per call. ConexaoLenta keeps its descriptor for its
 * lifetime and reads through the same leTudo loop.
 */
#include "tests/painel/ClienteHttp.h"

#include "base/Texto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace norva::testing {
namespace {

int conecta(std::uint16_t porta) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection returns -1 instead of throwing, and enviaBruto turns that into a
  // RespostaHttp with status -1; only a failing socket() throws.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string leTudo(int fd, std::chrono::milliseconds limite) {
  std::string r;
  const auto fim = std::chrono::steady_clock::now() + limite;
  for (;;) {
    // The time left is worked out again on each round, so the limit bounds the whole read rather
    // than each poll.
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
    if (resta.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) break;
    char b[4096];
    const ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) break;
    r.append(b, static_cast<std::size_t>(n));
  }
  return r;
}

RespostaHttp interpreta(const std::string& bruto) {
  RespostaHttp r;
  const std::size_t fim = bruto.find("\r\n\r\n");
  // Without a full header block or an HTTP/1.1 status line, status stays -1; an empty read from a
  // server that closed at once is one such case.
  if (fim == std::string::npos || bruto.compare(0, 9, "HTTP/1.1 ") != 0) return r;
  r.status = std::stoi(bruto.substr(9, 3));
  std::size_t i = bruto.find("\r\n") + 2;
  while (i < fim) {
    const std::size_t f = bruto.find("\r\n", i);
    const std::string l = bruto.substr(i, f - i);
    const std::size_t dp = l.find(':');
    // Lines without a colon are skipped, and a repeated name keeps its last value.
    if (dp != std::string::npos) r.cabecalhos[base::asciiLower(l.substr(0, dp))] = base::trim(l.substr(dp + 1));
    i = f + 2;
  }
  r.corpo = bruto.substr(fim + 4);
  return r;
}

}  // namespace

RespostaHttp enviaBruto(std::uint16_t porta, const std::string& pedido, std::chrono::milliseconds limite) {
  const int fd = conecta(porta);
  if (fd < 0) return {};
  std::size_t enviado = 0;
  while (enviado < pedido.size()) {
    // MSG_NOSIGNAL avoids SIGPIPE when the server has already closed. A failed send stops writing
    // but still lets any reply be read.
    const ssize_t n = ::send(fd, pedido.data() + enviado, pedido.size() - enviado, MSG_NOSIGNAL);
    if (n <= 0) break;
    enviado += static_cast<std::size_t>(n);
  }
  const std::string bruto = leTudo(fd, limite);
  ::close(fd);
  return interpreta(bruto);
}

RespostaHttp get(std::uint16_t porta, const std::string& caminho, const std::string& token) {
  std::string pedido = "GET " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: teste\r\n";
  if (!token.empty()) pedido += "Authorization: Bearer " + token + "\r\n";
  return enviaBruto(porta, pedido + "\r\n");
}

ConexaoLenta::ConexaoLenta(std::uint16_t porta) : fd_(conecta(porta)) {
  if (fd_ < 0) throw std::runtime_error("connect");
}
ConexaoLenta::~ConexaoLenta() {
  if (fd_ >= 0) ::close(fd_);
}
bool ConexaoLenta::envia(const std::string& bytes) {
  // A short write counts as a failure, like a closed peer.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}
std::string ConexaoLenta::leAteFechar(std::chrono::milliseconds limite) { return leTudo(fd_, limite); }

}  // namespace norva::testing
