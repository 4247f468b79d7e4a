#pragma once
// One HTTPS request to the platform stand-in with libcurl alone, on a new
// connection each time, the server verified against the stand-in's CA.
#include <string>
#include <utility>
#include <vector>

namespace norva::bench {

struct PedidoCurl {
  std::string metodo = "POST";  // a POST always carries `corpo` and its length, an empty one too
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;
  std::string arquivoCA;
  bool soTls12 = false;     // TLS 1.2 and nothing else, as the service asks for
  long limiteSegundos = 0;  // the whole exchange; 0: no limit
};

struct RespostaCurl {
  long status = 0;
  std::string corpo;
};

// Raises std::runtime_error(`contexto` + libcurl's message) when the
// exchange fails; any HTTP status is an answer.
RespostaCurl pedeComCurl(const PedidoCurl& pedido, const std::string& contexto);

}  // namespace norva::bench
