#pragma once
// Test support: a fresh temporary home folder, a clock the test sets, and
// pauses that are recorded instead of slept.
#include "base/Runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norva::testing {

class FixedClock final : public base::Clock {
 public:
  explicit FixedClock(base::DateTime t) : t_(t) {}
  base::DateTime now() const override {
    std::lock_guard lock(m_);
    return t_;
  }
  void set(base::DateTime t) {
    std::lock_guard lock(m_);
    t_ = t;
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(m_);
    t_ = base::DateTime::fromMillis(t_.toMillis() + d.count());
  }

 private:
  mutable std::mutex m_;
  base::DateTime t_;
};

class RecordingSleeper final : public base::Sleeper {
 public:
  void sleep(std::chrono::milliseconds d) override {
    std::lock_guard lock(m_);
    pauses_.push_back(d);
  }
  std::vector<std::chrono::milliseconds> pauses() const {
    std::lock_guard lock(m_);
    return pauses_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// Pauses that, instead of sleeping, call a check: a test looks at what the
// service has committed at the very moment it would pause.
class PausaQueConfere final : public base::Sleeper {
 public:
  explicit PausaQueConfere(std::function<void()> confere) : confere_(std::move(confere)) {}
  void sleep(std::chrono::milliseconds) override { confere_(); }

 private:
  std::function<void()> confere_;
};

// A temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);
// Writes the file whole; a new one is made owner-only (0600).
void writeFile(const std::filesystem::path& p, const std::string& bytes);
// The messages of an operation log file ("hh:nn:ss|message" lines in the code
// page), as UTF-8 and without their times; none when the file is missing.
std::vector<std::string> mensagensDoLog(const std::filesystem::path& arquivo);

// Fixture: the process runtime points at a fresh home folder, a fixed clock
// (15/12/2026 14:05:09) and a recording sleeper for the duration of a test.
class TempHomeTest : public ::testing::Test {
 protected:
  TempHomeTest();
  ~TempHomeTest() override;

  const std::filesystem::path& home() const { return dir_.path(); }
  FixedClock& clock() { return *clock_; }
  RecordingSleeper& sleeper() { return *sleeper_; }

 private:
  TempDir dir_;
  std::shared_ptr<FixedClock> clock_;
  std::shared_ptr<RecordingSleeper> sleeper_;
  std::unique_ptr<base::RuntimeScope> scope_;
};

}  // namespace norva::testing
