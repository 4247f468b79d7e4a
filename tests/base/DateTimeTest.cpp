/*
 * Checks DateTime's numeric forms, a day serial counted from the ERP epoch and milliseconds, and
 * its Brazilian day/month/year text form. Conversions must round-trip, and day differences keep
 * the time of day. The parser accepts loosely written values but refuses impossible or malformed
 * ones.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

namespace norva::base {
namespace {

TEST(DateTime, SerialCountsDaysFromTheErpEpoch) {
  // Serial 0 is the epoch itself and the next date, two days later, gives 2.0; noon adds 0.5 as
  // the fractional part.
  EXPECT_EQ((DateTime{1899, 12, 30}).toSerial(), 0.0);
  EXPECT_EQ((DateTime{1900, 1, 1}).toSerial(), 2.0);
  EXPECT_DOUBLE_EQ((DateTime{2026, 12, 15, 12, 0, 0}).toSerial(), 46371.5);
  // The last millisecond of a day must stay exact through both the millisecond and the serial
  // forms.
  const DateTime t{2026, 2, 28, 23, 59, 59, 999};
  EXPECT_EQ(DateTime::fromMillis(t.toMillis()), t);
  EXPECT_EQ(DateTime::fromSerial(t.toSerial()), t);
}

TEST(DateTime, DaysBetweenHasAFraction) {
  const DateTime a{2026, 12, 14, 14, 6, 9};
  const DateTime b{2026, 12, 15, 14, 5, 9};
  // The two times are one minute short of a full day (14:06:09 to 14:05:09 the next day), so the
  // result falls just below 1.0 instead of being rounded to whole days.
  EXPECT_LT(daysBetween(a, b), 1.0);
  EXPECT_DOUBLE_EQ(daysBetween(DateTime{2026, 12, 14, 14, 5, 9}, b), 1.0);
}

TEST(DateTime, BrazilianFormatRoundTrips) {
  struct Case {
    const char* name;
    DateTime dt;
    const char* text;
  };
  const Case cases[] = {
      {"afternoon", {2026, 12, 15, 14, 5, 9}, "15/12/2026 14:05:09"},
      {"midnight drops the time", {2026, 1, 2, 0, 0, 0}, "02/01/2026"},
      {"one second past midnight", {2026, 1, 2, 0, 0, 1}, "02/01/2026 00:00:01"},
  };
  // A time of exactly 00:00:00 is written as the date alone, one second later keeps the time, and
  // each text must parse back to the same value.
  for (const auto& c : cases) {
    EXPECT_EQ(formatBrazilianDateTime(c.dt), c.text) << c.name;
    auto back = parseBrazilianDateTime(c.text);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(*back, c.dt) << c.name;
  }
}

TEST(DateTime, TwoDigitsPadsButNeverCuts) {
  // Values below 10 get a leading zero, while wider values such as 2026 come out whole rather than
  // cut to two digits.
  const std::pair<int, const char*> cases[] = {{0, "00"}, {7, "07"}, {12, "12"}, {99, "99"}, {2026, "2026"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(twoDigits(v), text) << v;
}

TEST(DateTime, ParsesWhatExistingFilesHoldAndRefusesTheRest) {
  // Single-digit fields, surrounding blanks, missing seconds and a two-digit year are accepted.
  // The bad list has an impossible day, hour 25, wrong separators, trailing text, year-first order
  // and an hour with no minutes.
  EXPECT_EQ(parseBrazilianDateTime(" 5/3/2026 7:08 "), (DateTime{2026, 3, 5, 7, 8, 0}));
  EXPECT_EQ(parseBrazilianDateTime("05/03/26 07:08:09"), (DateTime{2026, 3, 5, 7, 8, 9}));
  for (const char* bad : {"", "abc", "31/02/2026", "15/12/2026 25:00:00", "15-12-2026",
                          "15/12/2026 14:05:09x", "2026/12/15", "15/12/2026 14"}) {
    EXPECT_FALSE(parseBrazilianDateTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace norva::base
