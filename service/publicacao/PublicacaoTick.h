#pragma once
// After every tick the service leaves two files in Logs/ for monitoring:
// estado.json (EstadoJson.h) and norva_integra.prom (Metricas.h).
#include "service/ciclo/EstadoProcesso.h"

namespace norva::service {

// Writes both files, each replaced whole. A file that cannot be written costs
// one operation log line and nothing else: monitoring never fails a tick.
void PublicaTick(const EstadoProcesso& estado) noexcept;

}  // namespace norva::service
