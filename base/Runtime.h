#pragma once
// The seams of time and place. Everything that reads the clock, pauses, or
// builds a path from the service's home folder goes through the process's
// Runtime, so tests can pin the date, skip the pauses and point the service at
// a temporary folder. This is the one process-wide object of the lower layers;
// the service's own settings live with the service object.
#include "base/DateTime.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <memory>

namespace norva::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date and time.
  virtual DateTime now() const = 0;
};

// The fixed pauses of the system (500 ms after each row, 1 s between retries).
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};

class SystemClock final : public Clock {
 public:
  DateTime now() const override;
};

class RealSleeper final : public Sleeper {
 public:
  void sleep(std::chrono::milliseconds d) override;
};

struct Runtime {
  std::filesystem::path home;  // the service's home folder
  std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<Sleeper> sleeper = std::make_shared<RealSleeper>();
};

// The process's runtime. Until something installs one, the home folder is the
// folder of the running executable and the real clock and pauses are used.
const Runtime& runtime();

// Installs `r` for the life of the scope and restores the previous one after.
class RuntimeScope {
 public:
  explicit RuntimeScope(Runtime r);
  ~RuntimeScope();
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;

 private:
  Runtime previous_;
};

// Shorthands.
inline const std::filesystem::path& homeFolder() { return runtime().home; }
inline DateTime now() { return runtime().clock->now(); }
inline void pause(std::chrono::milliseconds d) { runtime().sleeper->sleep(d); }

// The folder that holds the running executable (empty when it cannot be found).
std::filesystem::path executableFolder();
std::filesystem::path executablePath();
// The same path as UTF-8 text (what the service manager compares and what
// the messages show); empty when it cannot be found.
std::string executablePathUtf8();

}  // namespace norva::base
