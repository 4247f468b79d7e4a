#pragma once
// The time limit of a running statement, for client libraries that cannot
// limit a statement themselves (Firebird 3, Oracle): a thread cancels it.
#include "db/drivers/Driver.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norva::db::drivers {

// Calls `cancela` once if the statement it is armed for runs past its limit.
// One thread, started at the first arming and joined with the object; arming
// costs a lock and, only when the thread sleeps with no deadline, a wake-up.
class Vigia {
 public:
  explicit Vigia(std::function<void()> cancela) : cancela_(std::move(cancela)) {}
  ~Vigia();
  Vigia(const Vigia&) = delete;
  Vigia& operator=(const Vigia&) = delete;

  void arma(Limite limite);
  // Ends the arming; true when the limit passed and `cancela` ran.
  bool desarma();

 private:
  using Relogio = std::chrono::steady_clock;
  void roda();

  std::function<void()> cancela_;
  std::mutex m_;
  std::condition_variable cv_;
  bool armado_ = false;
  bool disparou_ = false;
  bool parar_ = false;
  Relogio::time_point prazo_{};
  Relogio::time_point acordaEm_ = Relogio::time_point::max();
  std::thread t_;
};

}  // namespace norva::db::drivers
