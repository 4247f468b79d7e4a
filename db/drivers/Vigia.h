#pragma once
// The time limit of a running statement, for client libraries that cannot
// limit a statement themselves (Firebird 3, Oracle): a thread cancels it.
//
// A cancellation is a message to the server over the statement's own link;
// when the link has frozen (packets dropped, sockets open) it never arrives
// and the call would wait until TCP gives up, hours later. So a driver may
// also give an `abandona` action: the second expiry, `folga` after the
// cancellation, for a call that has still not returned, which gives up the
// connection so that the call returns with an error. Calls with no limit of
// their own can be armed with that second expiry alone (armaPrazo).
#include "db/drivers/Driver.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norva::db::drivers {

// One thread, started at the first arming and joined with the object;
// arming costs a lock and, only when the thread sleeps past the new
// deadline, a wake-up. The actions run on that thread, under the lock that
// desarma takes, so once desarma has returned neither runs for that arming.
class Vigia {
 public:
  explicit Vigia(std::function<void()> cancela, std::function<void()> abandona = {}, Limite folga = Limite{0})
      : cancela_(std::move(cancela)), abandona_(std::move(abandona)), folga_(folga) {}
  ~Vigia();
  Vigia(const Vigia&) = delete;
  Vigia& operator=(const Vigia&) = delete;

  // `cancela` once the limit passes; then `abandona` (when given) `folga`
  // later.
  void arma(Limite limite);
  // Only `abandona`, once `prazo` passes (nothing when no `abandona` was
  // given or `prazo` is zero).
  void armaPrazo(Limite prazo);
  // Ends the arming; true when the limit passed and `cancela` ran.
  bool desarma();

 private:
  using Relogio = std::chrono::steady_clock;
  void armaAte(Relogio::time_point cancelaEm, Relogio::time_point abandonaEm);
  void roda();

  std::function<void()> cancela_;
  std::function<void()> abandona_;
  Limite folga_;
  std::mutex m_;
  std::condition_variable cv_;
  bool armado_ = false;
  bool disparou_ = false;
  bool parar_ = false;
  Relogio::time_point cancelaEm_ = Relogio::time_point::max();
  Relogio::time_point abandonaEm_ = Relogio::time_point::max();
  Relogio::time_point acordaEm_ = Relogio::time_point::max();
  std::thread t_;
};

}  // namespace norva::db::drivers
