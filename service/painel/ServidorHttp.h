#pragma once
// A small HTTP/1.1 server for the status page: GET only, one request per
// connection, one thread. Every socket is non-blocking and every connection
// has one deadline for its whole life, so a client that sends a byte a
// second, or never reads its answer, costs one slot until its deadline and
// nothing else; connections beyond the limit are closed at once. The thread
// is joined by the destructor.
#include "base/Descritor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norva::painel {

// A listener that cannot be set up (a bad address, a port in use).
class ErroPainel : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Pedido {
  std::string metodo;
  std::string caminho;                         // the target without its query
  std::map<std::string, std::string> cabecalhos;  // names in lower case
};

struct Resposta {
  int status = 200;
  std::string tipo;  // Content-Type
  std::string corpo;
  std::vector<std::pair<std::string, std::string>> cabecalhos;  // besides the usual ones
};

struct LimitesHttp {
  std::size_t conexoes = 8;                    // served at once
  std::size_t tamanhoPedido = 8192;            // request line and headers
  std::chrono::milliseconds prazo{5000};       // a connection's whole life
};

class ServidorHttp {
 public:
  using Tratador = std::function<Resposta(const Pedido&)>;

  // Binds `host` (a numeric IPv4 or IPv6 address) and `porta` (0: the
  // system picks one) and starts serving. Raises ErroPainel.
  ServidorHttp(const std::string& host, std::uint16_t porta, Tratador tratador, LimitesHttp limites = {});
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::uint16_t porta() const { return porta_; }
  // Whether the bound address is a loopback one (127.0.0.0/8, ::1).
  bool loopback() const { return loopback_; }

 private:
  void laco();

  Tratador tratador_;
  LimitesHttp limites_;
  base::DescritorUnico escuta_;
  base::DescritorUnico acordaLeitura_;
  base::DescritorUnico acordaEscrita_;
  std::uint16_t porta_ = 0;
  bool loopback_ = false;
  std::thread thread_;
};

// Whether `host` is a numeric loopback address (127.0.0.0/8, ::1); known
// before anything is bound, so a listener that needs a token never serves
// a request without it.
bool enderecoLoopback(const std::string& host);
// Whether `host` is a numeric IPv4 or IPv6 address.
bool enderecoNumerico(const std::string& host);

// The request head `cabeca` (up to and without the blank line) read as a
// request; false when it is not one.
bool lePedido(const std::string& cabeca, Pedido& pedido);

// The whole answer as sent: status line, headers (Connection: close), body.
std::string textoResposta(const Resposta& r);

}  // namespace norva::painel
