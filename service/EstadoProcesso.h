#pragma once
// The process-wide values of the service, in one place. The service object
// owns the one instance for the life of the process; the start handler fills
// the settings before the timer is armed, and afterwards only the thread that
// runs the cycle touches them.
#include "api/ConfigCliente.h"
#include "service/settings/ConfigServico.h"
#include "service/settings/ConfiguracaoProtegida.h"

#include <cstdint>
#include <string>

namespace norva::service {

struct EstadoProcesso {
  ConfiguracaoServico config;       // Config.ini as ServiceStart read it
  ConfiguracaoProtegida protegida;  // protected deployment settings
  std::int32_t ciclo = 0;           // cycle counter, increased by every tick
  std::string serie;                // the company's EMP_CONTR_SERIE, once found
  // The values the platform requests send, live: the access-token holder, and
  // the integration key that GerarKeyIntegracao replaces (config keeps the
  // value read at start).
  api::EstadoApi api;
  api::ConfigCliente cliente;       // OAuth values, trusted CAs, time-outs
};

}  // namespace norva::service
