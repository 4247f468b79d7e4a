#pragma once
// The service host: what every platform's host does with the service object.
// It waits before the start, calls the start handler, delivers the timer's
// ticks on the calling thread and calls the stop handler when a stop is
// requested. A running tick always finishes; the next period is counted from
// its end, so ticks never overlap. The platform parts (how a stop request
// arrives, readiness notification) live in ServiceHost_<platform>.cpp.
#include "service/ciclo/TNorvaIntegraCont.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

namespace norva::service {

// Interruptible waiting: the stop request ends any wait at once.
class Espera {
 public:
  virtual ~Espera() = default;
  // Waits `d`; false when a stop was requested before or during the wait.
  virtual bool aguarda(std::chrono::milliseconds d) = 0;
  // Waits until a stop is requested.
  virtual void aguardaParada() = 0;
  // Whether a stop was requested (asked by a pass between its rows).
  virtual bool paradaSolicitada() const = 0;
};

class EsperaReal final : public Espera {
 public:
  bool aguarda(std::chrono::milliseconds d) override;
  void aguardaParada() override;
  void solicitaParada();
  bool paradaSolicitada() const override;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool parar_ = false;
};

struct OpcoesHost {
  std::chrono::milliseconds esperaInicial{7000};  // the wait before the settings are read
  std::function<void()> aoIniciar;                // after a successful start (readiness)
  std::function<void()> aoParar;                  // when the stop begins
  // Run one tick right after the start and stop, instead of ticking on the
  // timer until a stop request (the `once` command).
  bool umaVez = false;
};

class ServiceHost {
 public:
  ServiceHost(TNorvaIntegraCont& servico, Espera& espera, OpcoesHost opcoes);

  // Runs the service until a stop is requested. Returns the exit status: 0
  // after a stop, 1 when the start failed (the reason goes to `erros`, one
  // line). With `umaVez`: 0 when every pass of the one tick ended well, 1 when
  // one of them failed, kStatusPastaOcupada (before anything is read) while
  // another process holds the home folder (TravaPasta.h). Each tick holds the
  // home folder; a tick that finds it held is skipped with a log line.
  int executa(std::ostream& erros);

 private:
  TNorvaIntegraCont& servico_;
  Espera& espera_;
  OpcoesHost opcoes_;
};

// The host of this platform: stop on SIGTERM/SIGINT, systemd readiness where
// available. Returns the process exit status. `umaVez`: one tick, then exit.
int executaServico(TNorvaIntegraCont& servico, std::chrono::milliseconds esperaInicial, bool umaVez = false);

// The service manager of a platform may start the executable with a command
// line of its own: on Windows the binary path is run as registered, and one
// registered as "\"...\\norva-integra.exe\" -name x" hands "-name x" to
// the program, which must still connect to the manager in time, or the
// start fails with a time-out and no trace anywhere. These two act only
// when the manager started the process (Windows: its dispatcher connects);
// otherwise (at a console, and always on Linux, whose unit starts `run`
// itself) they answer nothing, and the command line refuses as usual.
//
// Runs the service as `run` does, `aviso` (what of the command line was not
// taken) in the Application event log first.
std::optional<int> executaSeIniciadoPeloGerenciador(TNorvaIntegraCont& servico,
                                                    std::chrono::milliseconds esperaInicial,
                                                    const std::string& aviso);
// Ends the manager's start: `recusa` goes to the Application event log and
// the service is reported stopped with `status`; true when that was done.
bool recusaAoGerenciador(const std::string& recusa, int status);

}  // namespace norva::service
