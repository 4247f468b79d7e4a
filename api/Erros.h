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
// example "HTTP/1.1 401 Unauthorized"; the reply body is not kept.
class ErroHttp : public ErroApi {
 public:
  ErroHttp(const std::string& linhaStatus, int status) : ErroApi(linhaStatus), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

// Every other failure of an exchange.
class ErroGeral : public ErroApi {
 public:
  using ErroApi::ErroApi;
};

}  // namespace norva::api
