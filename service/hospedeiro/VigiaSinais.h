#pragma once
// The watcher of the stop signals (SIGTERM, SIGINT) on Linux: a thread of its
// own takes them, so that the stop request reaches the host as an ordinary,
// lock-protected call instead of running inside a signal handler. Its end
// wakes it at once: the host's exit never waits on a polling period.
#include "base/Descritor.h"

#include <functional>
#include <initializer_list>
#include <thread>

namespace norva::service {

class VigiaSinais {
 public:
  // Why the watcher's wait ended, told to `aoDespertar` (the tests' view).
  enum class Despertar { sinal, fim };

  // Blocks `sinais` in the calling thread (and so in the threads it starts
  // afterwards) and starts the watcher, which calls `aoSinal` once, on its
  // own thread, when the first of them arrives, and then ends. The signals
  // stay blocked after the watcher is gone: a late one waits, pending, for
  // the process's end instead of killing it half-way through its exit.
  // Raises std::system_error when the descriptors cannot be made.
  VigiaSinais(std::initializer_list<int> sinais, std::function<void()> aoSinal,
              std::function<void(Despertar)> aoDespertar = {});
  // Wakes the watcher and joins it.
  ~VigiaSinais();
  VigiaSinais(const VigiaSinais&) = delete;
  VigiaSinais& operator=(const VigiaSinais&) = delete;

 private:
  std::function<void()> aoSinal_;
  std::function<void(Despertar)> aoDespertar_;
  base::DescritorUnico sinais_;  // signalfd
  base::DescritorUnico fim_;     // eventfd: written once by the destructor
  std::jthread vigia_;
};

}  // namespace norva::service
