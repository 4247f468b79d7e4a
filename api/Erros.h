#pragma once
// The errors of the platform client. Every exchange ends in one of two ways
// when it does not succeed: the platform answered with an error status (4xx or
// 5xx), which the operations handle and log themselves, or anything else went
// wrong (no connection, TLS refused, time-out, an answer that cannot be read),
// which reaches the caller. Messages never carry a secret.
#include <stdexcept>
#include <string>

namespace norva::api {

class ErroApi : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error status in the reply. The message is the reply's status line, for
// example "HTTP/1.1 401 Unauthorized"; of the reply body only the platform's
// reason is kept (see motivoDoErro in Respostas.h), never the body itself.
class ErroHttp : public ErroApi {
 public:
  ErroHttp(const std::string& linhaStatus, int status, std::string motivo = {})
      : ErroApi(linhaStatus), status_(status), motivo_(std::move(motivo)) {}
  int status() const noexcept { return status_; }
  // The reason the body gave, control characters made blanks; empty without
  // one. As executa() raises it, it is the server's text as it came, which
  // may echo what the request carried: ClientePlataforma::EnviaLote hands it
  // out with the secrets it holds masked and cut to kTamanhoMotivo.
  const std::string& motivo() const noexcept { return motivo_; }

 private:
  int status_;
  std::string motivo_;
};

// Every other failure of an exchange.
class ErroGeral : public ErroApi {
 public:
  using ErroApi::ErroApi;
};

}  // namespace norva::api
