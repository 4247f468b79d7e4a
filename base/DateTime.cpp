/*
 * Converts calendar dates to and from milliseconds since 30/12/1899 by way of day counts from
 * 1970-01-01, and reads and writes the day-first Brazilian text form. Serial values, ordering and
 * differences all go through toMillis, which does no validation. parseBrazilianDateTime gives a
 * date only after isValid passes.
 */
#include "base/DateTime.h"

#include <ctime>

#include <cmath>
#include <cstdio>

namespace norva::base {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so that the leap day falls last: January and February belong to
  // the year before.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days, so years before 0 work too.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// This is -25569; subtracting it shifts days counted from 1970 to days counted from the ERP's
// epoch.
const std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  // m must be 1..12; isValid checks the month before it calls this.
  return kDays[m - 1];
}

}  // namespace

std::int64_t DateTime::toMillis() const {
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDays;
  return days * kMsPerDay + ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

DateTime DateTime::fromMillis(std::int64_t ms) {
  std::int64_t days = ms / kMsPerDay;
  std::int64_t rest = ms % kMsPerDay;
  // Floors instead of truncating: ms = -1 gives days -1 and rest 86399999, that is 29/12/1899
  // 23:59:59.999.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  DateTime dt;
  civilFromDays(days + kEpochDays, dt.year, dt.month, dt.day);
  dt.hour = static_cast<int>(rest / 3'600'000);
  dt.minute = static_cast<int>(rest / 60'000 % 60);
  dt.second = static_cast<int>(rest / 1000 % 60);
  dt.millisecond = static_cast<int>(rest % 1000);
  return dt;
}

double DateTime::toSerial() const { return static_cast<double>(toMillis()) / kMsPerDay; }

DateTime DateTime::fromSerial(double serial) {
  // Rounds to the nearest millisecond, so 0.5 gives 30/12/1899 12:00:00.000.
  return fromMillis(static_cast<std::int64_t>(std::llround(serial * kMsPerDay)));
}

bool DateTime::isValid() const {
  // The order matters: daysInMonth is reached only once month is known to be in 1..12.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 &&
         minute < 60 && second >= 0 && second < 60 && millisecond >= 0 && millisecond < 1000;
}

double unixSeconds(const DateTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;  // the zone's rules decide whether summer time applies
  const std::time_t t = std::mktime(&tm);
  return static_cast<double>(t) + local.millisecond / 1000.0;
}

double daysBetween(const DateTime& earlier, const DateTime& later) {
  return static_cast<double>(later.toMillis() - earlier.toMillis()) / kMsPerDay;
}

std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string formatBrazilianDateTime(const DateTime& dt) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", dt.day, dt.month, dt.year);
  std::string out = buf;
  if (dt.hour != 0 || dt.minute != 0 || dt.second != 0) {
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", dt.hour, dt.minute, dt.second);
    out += buf;
  }
  return out;
}

namespace {

// Reads an unsigned decimal of 1..maxDigits digits at `pos`.
bool readNumber(std::string_view s, std::size_t& pos, int maxDigits, int& out) {
  std::size_t start = pos;
  int v = 0;
  // Reading stops after maxDigits. A digit just beyond that makes the number invalid, so "123"
  // with maxDigits 2 fails instead of giving 12.
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && static_cast<int>(pos - start) < maxDigits) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  if (pos == start) return false;
  if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') return false;  // too many digits
  out = v;
  return true;
}

}  // namespace

std::optional<DateTime> parseBrazilianDateTime(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  // Only spaces are trimmed; a tab stays and makes the text invalid.
  const std::string_view s = text.substr(b, e - b);

  DateTime dt;
  std::size_t pos = 0;
  if (!readNumber(s, pos, 2, dt.day) || pos >= s.size() || s[pos++] != '/') return std::nullopt;
  if (!readNumber(s, pos, 2, dt.month) || pos >= s.size() || s[pos++] != '/') return std::nullopt;
  const std::size_t yearStart = pos;
  if (!readNumber(s, pos, 4, dt.year)) return std::nullopt;
  const std::size_t yearDigits = pos - yearStart;
  // Two digits mean 20yy: "5/3/24" is 2024. One or three digits are refused.
  if (yearDigits == 2) dt.year += 2000;
  else if (yearDigits != 4) return std::nullopt;

  if (pos < s.size()) {
    // The time needs at least one space before it; several are allowed.
    if (s[pos] != ' ') return std::nullopt;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (!readNumber(s, pos, 2, dt.hour) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!readNumber(s, pos, 2, dt.minute)) return std::nullopt;
    if (pos < s.size()) {
      // Seconds are optional, but a ':' with no digits after it fails.
      if (s[pos++] != ':' || !readNumber(s, pos, 2, dt.second)) return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
  }
  // The range checks catch what the grammar lets through, such as 31/02/2024 or 25:00.
  if (!dt.isValid()) return std::nullopt;
  return dt;
}

}  // namespace norva::base
