#pragma once
// The status page of `run`: a read-only HTTP listener, off unless
// Config.ini [Servico] Painel names where to listen. It serves
//   GET /         one HTML page (Pagina.h),
//   GET /metrics  the metrics file's text (Prometheus text format),
//   GET /health   the health command's judgement as JSON: 200 for OK and
//                 WARNING, 503 for CRITICAL and UNKNOWN.
// Each tick leaves a snapshot under a short lock; a request reads the
// snapshot and nothing else (no file, no database), so no client can delay a
// tick. Listening beyond the loopback needs the bearer token of the
// protected credentials (painel_token).
#include "service/ciclo/EstadoProcesso.h"
#include "service/publicacao/EstadoJson.h"
#include "service/painel/ServidorHttp.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace norva::service {
class TNorvaIntegraCont;
}

namespace norva::painel {

// Where to listen, from a Painel value: "PORT" (the loopback address),
// "HOST:PORT" or "[IPv6]:PORT". Blank: nullopt (no listener). Raises
// ErroPainel naming the key when the value is none of these.
struct EnderecoPainel {
  std::string host = "127.0.0.1";
  std::uint16_t porta = 0;
};
std::optional<EnderecoPainel> leEnderecoPainel(std::string_view valor);

// Equal texts, in a time that does not tell how much of them matched.
bool iguaisEmTempoConstante(std::string_view a, std::string_view b);

// What a tick leaves for the listener.
struct Instantaneo {
  std::string metricas;
  std::optional<service::EstadoLido> estado;
  std::string pagina;
};

class Painel {
 public:
  // Raises ErroPainel when it cannot listen, or when the address is not a
  // loopback one and `token` is blank.
  Painel(const EnderecoPainel& endereco, std::string token, std::string servico);

  // On the tick's thread: renders the snapshot, then swaps it in.
  void publica(const service::EstadoProcesso& estado);
  // Before the first tick: the page and metrics of a service that started.
  void publicaInicio(const service::EstadoProcesso& estado) { publica(estado); }

  std::uint16_t porta() const { return servidor_->porta(); }
  Resposta atende(const Pedido& pedido) const;

 private:
  std::string token_;
  std::string servico_;
  mutable std::mutex m_;
  std::shared_ptr<const Instantaneo> atual_;
  bool houveTick_ = false;
  std::unique_ptr<ServidorHttp> servidor_;  // last: stopped before the rest goes
};

// For `run`: reads the Painel key and the token, and starts the listener,
// with an operation log line either way; null when it is off or cannot
// start (the service runs on without it). Hooks itself to the ticks.
std::unique_ptr<Painel> iniciaPainel(service::TNorvaIntegraCont& servico);

}  // namespace norva::painel
