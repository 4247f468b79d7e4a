#pragma once
// Test support: a program started as a child process, its output read
// through a pipe, and its end awaited with a bound.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace norva::testing {

class Processo {
 public:
  // Starts `programa` with `args`; standard error (and standard output too
  // when `comSaidaPadrao`) goes to a pipe the test reads. Raises when it
  // cannot start.
  Processo(const std::string& programa, const std::vector<std::string>& args, bool comSaidaPadrao = false);
  // A process still running is killed and reaped.
  ~Processo();
  Processo(const Processo&) = delete;
  Processo& operator=(const Processo&) = delete;

  pid_t pid() const { return pid_; }
  // Everything written to the pipe until it closes.
  std::string leSaida();
  // The exit status within `limite` (128 + signal when killed by one), or -1
  // when it did not end in time (it is then killed).
  int aguardaFim(std::chrono::milliseconds limite);

 private:
  pid_t pid_ = -1;
  int saida_ = -1;
  bool terminou_ = false;
};

}  // namespace norva::testing
