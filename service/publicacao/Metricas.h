#pragma once
// Logs/norva_integra.prom: the service's counters in the Prometheus text
// exposition format, for node_exporter's textfile collector. Written after
// every tick; every series carries the company code, so the files of several
// instances can be collected side by side.
#include "service/ciclo/EstadoProcesso.h"

#include <filesystem>
#include <string>

namespace norva::service {

std::filesystem::path caminhoMetricas();  // <home>/Logs/norva_integra.prom

std::string TextoMetricas(const EstadoProcesso& estado);

}  // namespace norva::service
