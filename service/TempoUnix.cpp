/*
 * Turns a local DateTime into Unix seconds through the C library's local time zone, and into
 * ISO-style text with zero-padded fields.
 */
#include "service/TempoUnix.h"

#include <algorithm>
#include <ctime>

namespace norva::service {

double segundosUnix(const base::DateTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;  // the zone's rules decide whether summer time applies
  const std::time_t t = std::mktime(&tm);
  // Milliseconds are added as a fraction: 250 ms adds 0.25 seconds.
  return static_cast<double>(t) + local.millisecond / 1000.0;
}

std::string textoIso(const base::DateTime& d) {
  std::string ms = std::to_string(d.millisecond);
  // Pads to three digits, so 7 becomes "007"; the min keeps a longer string from getting an
  // underflowed pad count.
  ms.insert(0, 3 - std::min<std::size_t>(3, ms.size()), '0');
  std::string ano = std::to_string(d.year);
  ano.insert(0, 4 - std::min<std::size_t>(4, ano.size()), '0');
  return ano + "-" + base::twoDigits(d.month) + "-" + base::twoDigits(d.day) + "T" + base::twoDigits(d.hour) + ":" +
         base::twoDigits(d.minute) + ":" + base::twoDigits(d.second) + "." + ms;
}

}  // namespace norva::service
