#pragma once
// The process-wide values of the service, in one place. The service object
// owns the one instance for the life of the process; the start handler fills
// the settings before the timer is armed, and afterwards only the thread that
// runs the cycle touches them.
#include "api/ConfigCliente.h"
#include "service/publicacao/RegistroTick.h"
#include "settings/ConfigServico.h"

#include <cstdint>
#include <string>

namespace norva::service {

struct EstadoProcesso {
  std::int32_t ciclo = 0;  // cycle counter, increased by every tick
  // Passes that ended with "erro ao criar ciclo", or in which a flow ended its
  // walk on an error (a settlement upload the platform refused as a whole).
  std::int64_t passesFalhos = 0;
  std::string serie;       // the company's EMP_CONTR_SERIE, once found
  // The settings read at start that the platform requests use, live: the
  // client key, the company code, the API address, the integration key (which
  // GerarKeyIntegracao replaces) and the access-token holder.
  api::EstadoApi api;
  api::ConfigCliente cliente;  // OAuth values, trusted CAs, time-outs
  std::string chaveEpw;        // the key of "epw:" passwords in TI.ini
  // Dias_Log, and the day (yyyymmdd) whose first tick last pruned the logs.
  int diasLog = settings::kDiasLogPadrao;
  int diaPodado = 0;
  // The record of the tick under way or last ended, and the totals since start.
  Monitoramento monitoramento;
};

}  // namespace norva::service
