#pragma once
// The errors of the platform client. Every exchange ends in one of two ways
// when it does not succeed: the platform answered with an error status (4xx or
// 5xx), which the operations handle and log themselves, or anything else went
// wrong (no connection, TLS refused, time-out, an answer that cannot be read),
// which reaches the caller. Messages never carry a secret.
#include <stdexcept>
#include <string>
#include <utility>

namespace norva::api {

class ErroApi : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error status in the reply. The message is the reply's status line, for
// example "HTTP/1.1 401 Unauthorized". The first bytes of the body, the
// platform's reason it gives and the headers that say when to come back are
// kept for the operations that read them (the OAuth error of a token answer,
// the reason of a refused upload, Retry-After); none goes into the message.
class ErroHttp : public ErroApi {
 public:
  ErroHttp(const std::string& linhaStatus, int status, std::string corpo = {}, std::string retryAfter = {},
           std::string data = {}, std::string motivo = {})
      : ErroApi(linhaStatus),
        status_(status),
        corpo_(std::move(corpo)),
        retryAfter_(std::move(retryAfter)),
        data_(std::move(data)),
        motivo_(std::move(motivo)) {}
  int status() const noexcept { return status_; }
  const std::string& corpo() const noexcept { return corpo_; }            // at most kLimiteCorpoErro bytes
  const std::string& retryAfter() const noexcept { return retryAfter_; }  // "" when not sent
  const std::string& data() const noexcept { return data_; }              // the Date header, "" when not sent
  // The reason the body gave (see motivoDoErro in Respostas.h), control
  // characters made blanks; empty without one. As executa() raises it, it is
  // the server's text as it came, which may echo what the request carried:
  // ClientePlataforma::EnviaLote hands it out with the secrets it holds
  // masked and cut to kTamanhoMotivo.
  const std::string& motivo() const noexcept { return motivo_; }

 private:
  int status_;
  std::string corpo_;
  std::string retryAfter_;
  std::string data_;
  std::string motivo_;
};

// The platform asked to be left alone for a while (a 429 or 503 answer), or a
// request was not sent because the time it asked for is not over yet. It is an
// error status still, so a caller that knows only ErroHttp ends its walk on it
// as on any other; ClientePlataforma::EmEspera tells the two apart.
class ErroEspera : public ErroHttp {
 public:
  ErroEspera(const std::string& mensagem, int status, bool registrar = true)
      : ErroHttp(mensagem, status), registrar_(registrar) {}
  // Whether the caller writes its line: the answer that asked for the wait,
  // and the first request a client refuses for it; the client's later
  // refusals stay silent, so a wait of an hour does not fill the log.
  bool registrar() const noexcept { return registrar_; }

 private:
  bool registrar_;
};

// Every other failure of an exchange.
class ErroGeral : public ErroApi {
 public:
  using ErroApi::ErroApi;
};

}  // namespace norva::api
