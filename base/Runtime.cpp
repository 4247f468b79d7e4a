/*
 * Provides the real clock and pauses and keeps the process's Runtime in one static reached through
 * current(). runtime() reads it, and RuntimeScope swaps a new one in and puts the old one back on
 * destruction.
 */
#include "base/Runtime.h"

#include <ctime>
#include <thread>

namespace norva::base {
namespace {

Runtime& current() {
  // Built on first use, so the executable's folder is looked up only once.
  static Runtime r{executableFolder()};
  return r;
}

}  // namespace

DateTime SystemClock::now() const {
  const auto tp = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  DateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second is not a time of day we can store
  dt.millisecond = static_cast<int>(ms % 1000);
  return dt;
}

void RealSleeper::sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

const Runtime& runtime() { return current(); }

// The previous runtime is copied before the assignment; nested scopes restore correctly only when
// they end in reverse order.
RuntimeScope::RuntimeScope(Runtime r) : previous_(current()) { current() = std::move(r); }

RuntimeScope::~RuntimeScope() { current() = std::move(previous_); }

std::string executablePathUtf8() {
  const auto u8 = executablePath().u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace norva::base
