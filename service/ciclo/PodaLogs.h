#pragma once
// The daily logs kept for a number of days (Config.ini's Dias_Log): at the
// first tick of each day the operation log's and the SQL log's files dated
// more than that many days before today are removed, and one line of the
// operation log says which.
#include "base/DateTime.h"

#include <optional>
#include <string>

namespace norva::service {

// Removes the old files of both logs (nothing when `dias` is 0) and answers
// the line that tells it, none when nothing was removed or refused.
std::optional<std::string> PodaLogs(const base::DateTime& hoje, int dias);

}  // namespace norva::service
