/*
 * Turns a Retry-After into a bounded pause. Digits are a delay in seconds; an IMF-fixdate is a
 * moment, checked position by position and counted from the answer's Date or from now; anything
 * else gives the default minute.
 */
#include "api/Espera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/DateTime.h"
#include "base/Texto.h"

namespace norva::api {
namespace {

// Reads n digits from position de; false past the end or at a non-digit, and valor may then hold a
// partial number.
bool digitos(std::string_view s, std::size_t de, std::size_t n, int& valor) {
  if (de + n > s.size()) return false;
  valor = 0;
  for (std::size_t i = de; i < de + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    valor = valor * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<double> leDataHttp(std::string_view t) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed places.
  static constexpr std::array<std::string_view, 7> kDias = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMeses = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (t.size() != 29 || t.substr(3, 2) != ", " || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' || t[19] != ':' ||
      t[22] != ':' || t.substr(25) != " GMT") {
    return std::nullopt;
  }
  // The weekday must be a known name but is not checked against the date.
  if (std::find(kDias.begin(), kDias.end(), t.substr(0, 3)) == kDias.end()) return std::nullopt;
  const auto mes = std::find(kMeses.begin(), kMeses.end(), t.substr(8, 3));
  if (mes == kMeses.end()) return std::nullopt;
  base::DateTime d;
  d.month = static_cast<int>(mes - kMeses.begin()) + 1;
  if (!digitos(t, 5, 2, d.day) || !digitos(t, 12, 4, d.year) || !digitos(t, 17, 2, d.hour) ||
      !digitos(t, 20, 2, d.minute) || !digitos(t, 23, 2, d.second)) {
    return std::nullopt;
  }
  if (!d.isValid()) return std::nullopt;
  // The calendar value is UTC here: its distance from 1970-01-01 is the Unix time.
  const base::DateTime epoca{1970, 1, 1, 0, 0, 0, 0};
  return static_cast<double>(d.toMillis() - epoca.toMillis()) / 1000.0;
}

std::chrono::seconds esperaPedida(std::string_view retryAfter, std::string_view data, double agoraUnix) {
  const std::string valor = base::trim(retryAfter);
  double segundos = static_cast<double>(kEsperaPadrao.count());
  // "120" gives 120 s; "" or "1e3" (not all digits, no date) gives the default 60 s.
  if (!valor.empty() && std::all_of(valor.begin(), valor.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Digits only: a delay. Past nine digits it is longer than any bound anyway.
    segundos = valor.size() > 9 ? 1e9 : std::stod(valor);
  } else if (const auto ate = leDataHttp(valor)) {
    const auto base = leDataHttp(base::trim(data));
    // A date already past gives a negative count, raised to the one-second minimum below.
    segundos = *ate - (base ? *base : agoraUnix);
  }
  // Rounded up, then bounded: 2.3 gives 3, 0 gives 1 and 7200 gives 3600.
  const double limitado = std::clamp(std::ceil(segundos), static_cast<double>(kEsperaMinima.count()),
                                     static_cast<double>(kEsperaMaxima.count()));
  return std::chrono::seconds(static_cast<std::int64_t>(limitado));
}

}  // namespace norva::api
