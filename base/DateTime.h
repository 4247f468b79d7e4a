#pragma once
// A local calendar date and time, as the ERP and the settings files speak it.
// The serial form counts days (with fraction) from 30/12/1899, the epoch the
// ERP's own tools use for date-time values.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norva::base {

struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  // Milliseconds since 30/12/1899 00:00:00.000.
  std::int64_t toMillis() const;
  static DateTime fromMillis(std::int64_t ms);

  // Days with fraction since 30/12/1899 (negative before it).
  double toSerial() const;
  static DateTime fromSerial(double serial);

  bool isValid() const;
  bool operator==(const DateTime&) const = default;
  auto operator<=>(const DateTime& o) const { return toMillis() <=> o.toMillis(); }
};

// Age of `earlier` at `later`, in days with fraction.
double daysBetween(const DateTime& earlier, const DateTime& later);

// Seconds (with milliseconds) since 1970-01-01 00:00:00 UTC of a local date
// and time, by the machine's time zone (summer time included).
double unixSeconds(const DateTime& local);

// "dd/mm/yyyy hh:nn:ss": Brazilian short date and long time. At exactly
// midnight the time part is left out, as the ERP's tools write it.
std::string formatBrazilianDateTime(const DateTime& dt);

// Reads "d/m/yyyy[ h:n[:s]]" (two-digit years are taken as 20yy); nullopt when
// the text is not a valid date and time.
std::optional<DateTime> parseBrazilianDateTime(std::string_view text);

// A day, month, hour, minute or second in two digits: 7 gives "07"; a value
// of 100 or more keeps all its digits.
std::string twoDigits(int v);

}  // namespace norva::base
