#pragma once
// One HTTPS exchange with the platform or its identity provider. Every call
// creates its own client and TLS session and releases both before it returns:
// nothing (connection, cookie, header) is carried from one request to the
// next. Only HTTPS is spoken, TLS 1.2 is the only protocol version offered, the
// server certificate and host name are verified, redirections are not followed.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norva::api {

// Limits of one exchange. Without them a platform that accepts a connection
// and never answers would hold the service's only thread forever.
struct TemposLimite {
  std::chrono::milliseconds conexao{std::chrono::seconds(30)};  // connection and TLS handshake
  std::chrono::milliseconds total{std::chrono::seconds(120)};   // the whole exchange
};

// The largest reply body taken in. The platform's answers are small JSON
// documents; without a cap a server that kept sending would grow the
// service's memory without bound. A body past it fails the exchange.
inline constexpr std::size_t kLimiteRespostaPadrao = 16 * 1024 * 1024;

// The bytes of an error answer's body kept in its ErroHttp: enough for an
// OAuth error object, not a page.
inline constexpr std::size_t kLimiteCorpoErro = 16 * 1024;

struct OpcoesHttp {
  TemposLimite tempos;
  std::string caBundle;  // PEM file of the CAs to trust; empty: the system's trusted roots
  std::size_t limiteResposta = kLimiteRespostaPadrao;  // bytes of the reply body
};

struct RequisicaoHttp {
  std::string metodo = "GET";  // "GET" or "POST"
  std::string url;
  // Sent in this order. Without a Content-Type of its own a POST goes without one.
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;  // POST only; sent as it is, Content-Length always set
};

struct RespostaHttp {
  int status = 0;
  std::string linhaStatus;  // e.g. "HTTP/1.1 200 OK"
  std::string contentType;  // the reply's Content-Type header, empty when absent
  std::string corpo;        // the body's bytes as received
};

// Runs the exchange. Raises ErroHttp when the reply has an error status (4xx,
// 5xx) and ErroGeral for everything else that fails, a redirection and a reply
// body over `limiteResposta` included. A body in a content encoding the HTTPS
// library announced (gzip, deflate, ...) is handed out decoded. A user and
// password written into `url` are neither sent nor shown in any message: the
// requests carry their own credentials.
RespostaHttp executa(const RequisicaoHttp& requisicao, const OpcoesHttp& opcoes);

// `url` without the user information of its authority ("https://u:p@host/x"
// gives "https://host/x"): the form every message and the exchange itself use.
std::string semUsuario(std::string_view url);

}  // namespace norva::api
