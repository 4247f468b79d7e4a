/*
 * A small HTTP/1.1 server on one background thread. The constructor binds and listens; laco then
 * waits with poll on the listening socket, a wake pipe and every open connection. Each connection
 * is read until the blank line that ends its headers, parsed by lePedido, handed to the handler,
 * and sent one response built by textoResposta; then its write side is shut down and it is
 * dropped. No body is read and no connection serves a second request. The deadline, the header
 * size limit and the connection cap from LimitesHttp bound what one client can hold.
 */
#include "service/painel/ServidorHttp.h"

#include "base/Texto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>

namespace norva::painel {
namespace {

using Relogio = std::chrono::steady_clock;

// Only the listening socket goes through here; accepted sockets get SOCK_NONBLOCK from accept4.
void naoBloqueia(int fd) {
  const int f = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, f | O_NONBLOCK);
}

// Reads errno, so it must be called right after the failing call.
std::string erroSistema(const std::string& oque) { return oque + ": " + std::strerror(errno); }

// Reason phrases for the statuses this server and Painel produce; any other code gets "Error".
const char* textoStatus(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

Resposta simples(int status) { return {status, "text/plain; charset=utf-8", std::string(textoStatus(status)) + "\n", {}}; }

// One client. prazo is its deadline, fixed at accept; entrada holds the bytes read so far, saida
// the serialized response and enviado how much of saida has been sent. respondendo switches the
// connection from reading to writing and never back.
struct Conexao {
  base::DescritorUnico fd;
  Relogio::time_point prazo;
  std::string entrada;
  std::string saida;
  std::size_t enviado = 0;
  bool respondendo = false;
};

}  // namespace

// Any 127.x.y.z address counts for IPv4, and only ::1 for IPv6. A name such as localhost parses as
// neither, so it is not loopback.
bool enderecoLoopback(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool enderecoNumerico(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Takes the header block without its final blank line. For "GET /metrics?x=1 HTTP/1.1", metodo is
// GET and caminho is /metrics, with the query dropped. The target must start with '/'. Header
// names are lowercased, and a repeated name keeps its last value. A line with no colon, or with a
// colon first, makes the request invalid.
bool lePedido(const std::string& cabeca, Pedido& pedido) {
  const std::size_t fimLinha = cabeca.find("\r\n");
  const std::string linha = cabeca.substr(0, fimLinha);
  const std::size_t a = linha.find(' ');
  const std::size_t b = a == std::string::npos ? a : linha.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos || linha.compare(b + 1, 5, "HTTP/") != 0) return false;
  pedido.metodo = linha.substr(0, a);
  std::string alvo = linha.substr(a + 1, b - a - 1);
  if (alvo.empty() || alvo[0] != '/') return false;
  pedido.caminho = alvo.substr(0, alvo.find('?'));
  pedido.cabecalhos.clear();
  std::size_t i = fimLinha == std::string::npos ? cabeca.size() : fimLinha + 2;
  while (i < cabeca.size()) {
    std::size_t fim = cabeca.find("\r\n", i);
    if (fim == std::string::npos) fim = cabeca.size();
    const std::string l = cabeca.substr(i, fim - i);
    i = fim + 2;
    const std::size_t dp = l.find(':');
    if (dp == std::string::npos || dp == 0) return false;
    pedido.cabecalhos[base::asciiLower(l.substr(0, dp))] = std::string(base::trim(l.substr(dp + 1)));
  }
  return true;
}

// Every response closes the connection and is marked not cacheable. Content-Length is the body's
// byte count, which tells the client where the response ends.
std::string textoResposta(const Resposta& r) {
  std::string s = "HTTP/1.1 " + std::to_string(r.status) + " " + textoStatus(r.status) + "\r\n";
  s += "Content-Type: " + r.tipo + "\r\n";
  s += "Content-Length: " + std::to_string(r.corpo.size()) + "\r\n";
  s += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  for (const auto& [nome, valor] : r.cabecalhos) s += nome + ": " + valor + "\r\n";
  s += "\r\n";
  s += r.corpo;
  return s;
}

// The address must be numeric: inet_pton decides the family, and the sockaddr size passed to bind
// follows from it.
ServidorHttp::ServidorHttp(const std::string& host, std::uint16_t porta, Tratador tratador, LimitesHttp limites)
    : tratador_(std::move(tratador)), limites_(limites) {
  sockaddr_storage endereco{};
  socklen_t tamanho = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&endereco);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&endereco);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(porta);
    tamanho = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(porta);
    tamanho = sizeof *v6;
  } else {
    throw ErroPainel("'" + host + "' is not a numeric IPv4 or IPv6 address");
  }
  loopback_ = enderecoLoopback(host);
  escuta_ = base::possui(::socket(endereco.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!escuta_) throw ErroPainel(erroSistema("socket"));
  const int sim = 1;
  ::setsockopt(escuta_.get().fd(), SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  // IPV6_V6ONLY keeps an IPv6 listener, even on ::, from also taking IPv4 connections.
  if (endereco.ss_family == AF_INET6) ::setsockopt(escuta_.get().fd(), IPPROTO_IPV6, IPV6_V6ONLY, &sim, sizeof sim);
  if (::bind(escuta_.get().fd(), reinterpret_cast<sockaddr*>(&endereco), tamanho) != 0) {
    throw ErroPainel(erroSistema("cannot bind " + host + ":" + std::to_string(porta)));
  }
  if (::listen(escuta_.get().fd(), 16) != 0) throw ErroPainel(erroSistema("listen"));
  naoBloqueia(escuta_.get().fd());
  // Reads back the bound port, so a configured port 0 reports the port the system picked.
  sockaddr_storage ligado{};
  socklen_t t = sizeof ligado;
  ::getsockname(escuta_.get().fd(), reinterpret_cast<sockaddr*>(&ligado), &t);
  porta_ = ntohs(ligado.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ligado)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&ligado)->sin6_port);
  // The read end of this pipe sits in the poll set, so the destructor can wake the thread at once.
  int par[2];
  if (::pipe2(par, O_CLOEXEC | O_NONBLOCK) != 0) throw ErroPainel(erroSistema("pipe"));
  acordaLeitura_ = base::possui(par[0]);
  acordaEscrita_ = base::possui(par[1]);
  // Started last, once every member the loop uses is set.
  thread_ = std::thread([this] { laco(); });
}

ServidorHttp::~ServidorHttp() {
  const char c = 'x';
  // A full pipe already wakes the loop.
  [[maybe_unused]] const auto n = ::write(acordaEscrita_.get().fd(), &c, 1);
  if (thread_.joinable()) thread_.join();
}

void ServidorHttp::laco() {
  std::list<Conexao> conexoes;
  std::vector<pollfd> fds;
  for (;;) {
    const auto agora = Relogio::now();
    // Connections past their deadline: a request still coming gets 408 if
    // the socket takes it at once, an answer still going is cut.
    for (auto it = conexoes.begin(); it != conexoes.end();) {
      if (agora < it->prazo) {
        ++it;
        continue;
      }
      if (!it->respondendo) {
        const std::string r = textoResposta(simples(408));
        [[maybe_unused]] const auto n = ::send(it->fd.get().fd(), r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      it = conexoes.erase(it);
    }

    fds.clear();
    fds.push_back({acordaLeitura_.get().fd(), POLLIN, 0});
    fds.push_back({escuta_.get().fd(), POLLIN, 0});
    // The poll timeout is the nearest connection deadline, or an hour ahead when no connection is
    // open.
    Relogio::time_point proximo = agora + std::chrono::hours(1);
    for (const Conexao& c : conexoes) {
      fds.push_back({c.fd.get().fd(), static_cast<short>(c.respondendo ? POLLOUT : POLLIN), 0});
      proximo = std::min(proximo, c.prazo);
    }
    // One millisecond is added because the cast truncates: a deadline 2.7 ms away gives 2 + 1 = 3,
    // so poll does not return just before the deadline and loop without work.
    const auto espera = std::chrono::duration_cast<std::chrono::milliseconds>(proximo - agora).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(espera)) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the pipe ends the loop, and the open connections are dropped with the list.
    if (fds[0].revents != 0) return;  // the destructor asks to stop

    // fds[2] onward match the list in order. This holds because new connections are added only
    // after this pass, in the accept loop below.
    std::size_t i = 2;
    for (auto it = conexoes.begin(); it != conexoes.end(); ++i) {
      Conexao& c = *it;
      const short ev = fds[i].revents;
      bool fecha = (ev & (POLLERR | POLLNVAL)) != 0;
      // POLLHUP also leads to a read, so a closed peer shows up as recv returning 0.
      if (!fecha && !c.respondendo && (ev & (POLLIN | POLLHUP))) {
        char buf[2048];
        const ssize_t n = ::recv(c.fd.get().fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
          fecha = true;
        } else if (n > 0) {
          c.entrada.append(buf, static_cast<std::size_t>(n));
          const std::size_t fim = c.entrada.find("\r\n\r\n");
          Resposta r;
          // A request counts only when its header block ends within tamanhoPedido bytes; anything
          // after the blank line is ignored.
          if (fim != std::string::npos && fim <= limites_.tamanhoPedido) {
            Pedido p;
            if (!lePedido(c.entrada.substr(0, fim), p)) {
              r = simples(400);
            } else {
              try {
                r = tratador_(p);
              } catch (...) {
                // A handler that throws gets a 503 answer instead of ending the thread.
                r = simples(503);
              }
            }
            c.respondendo = true;
          } else if (c.entrada.size() > limites_.tamanhoPedido) {
            r = simples(431);
            c.respondendo = true;
          }
          if (c.respondendo) {
            c.saida = textoResposta(r);
            c.entrada.clear();
          }
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          fecha = true;
        }
      }
      // POLLIN is accepted here too, so a response prepared in the read step above starts going
      // out in the same pass, without waiting for another poll.
      if (!fecha && c.respondendo && (ev & (POLLOUT | POLLHUP | POLLIN)) != 0) {
        const ssize_t n = ::send(c.fd.get().fd(), c.saida.data() + c.enviado, c.saida.size() - c.enviado,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) c.enviado += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) fecha = true;
        // Once everything is sent, the write side is shut down and the connection is dropped.
        if (c.enviado == c.saida.size()) {
          ::shutdown(c.fd.get().fd(), SHUT_WR);
          fecha = true;
        }
      }
      it = fecha ? conexoes.erase(it) : std::next(it);
    }

    if (fds[1].revents & POLLIN) {
      for (;;) {
        // Accepts until the queue is empty, which works because the listening socket is
        // non-blocking.
        base::DescritorUnico novo = base::possui(::accept4(escuta_.get().fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!novo) break;
        // Over the limit: closed at once, the served ones keep their slots.
        if (conexoes.size() >= limites_.conexoes) continue;
        // The deadline is fixed at accept and covers both reading the request and writing the
        // response.
        conexoes.push_back({std::move(novo), Relogio::now() + limites_.prazo, {}, {}, 0, false});
      }
    }
  }
}

}  // namespace norva::painel
