/*
 * Time helpers for estado.json: Unix seconds from a local DateTime, and a local ISO-style
 * timestamp with milliseconds.
 */
#include "service/publicacao/TempoUnix.h"

#include <algorithm>
#include <ctime>

namespace norva::service {

double segundosUnix(const base::DateTime& local) { return base::unixSeconds(local); }

std::string textoIso(const base::DateTime& d) {
  std::string ms = std::to_string(d.millisecond);
  // Zero-pads the milliseconds to three digits (5 becomes "005") and the year to four.
  ms.insert(0, 3 - std::min<std::size_t>(3, ms.size()), '0');
  std::string ano = std::to_string(d.year);
  ano.insert(0, 4 - std::min<std::size_t>(4, ano.size()), '0');
  return ano + "-" + base::twoDigits(d.month) + "-" + base::twoDigits(d.day) + "T" + base::twoDigits(d.hour) + ":" +
         base::twoDigits(d.minute) + ":" + base::twoDigits(d.second) + "." + ms;
}

}  // namespace norva::service
