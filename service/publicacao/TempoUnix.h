#pragma once
// The clock seam speaks local calendar time; monitoring speaks seconds since
// 1970-01-01 UTC. The conversion uses the machine's time zone.
#include "base/DateTime.h"

#include <string>

namespace norva::service {

// Seconds (with milliseconds) since the Unix epoch of a local date and time.
double segundosUnix(const base::DateTime& local);

// "2026-12-15T14:05:09.123": the local time, as estado.json shows it.
std::string textoIso(const base::DateTime& local);

}  // namespace norva::service
