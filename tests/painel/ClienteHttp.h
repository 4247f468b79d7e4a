#pragma once
// Test support: a plain HTTP/1.1 client over loopback TCP, one request per
// connection, as curl or a load balancer's probe sends it.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace norva::testing {

struct RespostaHttp {
  int status = -1;  // -1: no answer (connection refused or closed early)
  std::map<std::string, std::string> cabecalhos;  // names in lower case
  std::string corpo;
  std::string cabecalho(const std::string& nome) const {
    const auto i = cabecalhos.find(nome);
    return i == cabecalhos.end() ? std::string() : i->second;
  }
};

// Sends `pedido` (the whole request as bytes) to 127.0.0.1:`porta` and reads
// until the server closes, for at most `limite`.
RespostaHttp enviaBruto(std::uint16_t porta, const std::string& pedido,
                        std::chrono::milliseconds limite = std::chrono::seconds(10));

// GET `caminho`, with "Authorization: Bearer <token>" when a token is given.
RespostaHttp get(std::uint16_t porta, const std::string& caminho, const std::string& token = {});

// A connection kept open by the test, to write to at its own pace.
class ConexaoLenta {
 public:
  explicit ConexaoLenta(std::uint16_t porta);
  ~ConexaoLenta();
  ConexaoLenta(const ConexaoLenta&) = delete;
  ConexaoLenta& operator=(const ConexaoLenta&) = delete;
  // False once the server has closed the connection.
  bool envia(const std::string& bytes);
  // Reads until the server closes (at most `limite`): what it sent.
  std::string leAteFechar(std::chrono::milliseconds limite);

 private:
  int fd_ = -1;
};

}  // namespace norva::testing
