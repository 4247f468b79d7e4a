#pragma once
// The process-wide values of the service, in one place. The service object
// owns the one instance for the life of the process; the start handler fills
// the settings before the timer is armed, and afterwards only the thread that
// runs the cycle touches them.
#include "service/settings/ConfigServico.h"
#include "service/settings/ConfiguracaoProtegida.h"

#include <cstdint>
#include <string>

namespace norva::service {

struct EstadoProcesso {
  ConfiguracaoServico config;       // read by ServiceStart (Config.ini)
  ConfiguracaoProtegida protegida;  // protected deployment settings
  std::int32_t ciclo = 0;           // cycle counter, increased by every tick
  std::string serie;                // the company's EMP_CONTR_SERIE, once found
};

}  // namespace norva::service
