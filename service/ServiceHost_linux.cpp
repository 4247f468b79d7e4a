// The Linux host: systemd's conventions. SIGTERM and SIGINT request the stop;
// readiness and stopping are notified to systemd when the build has libsystemd.
#include "service/ServiceHost.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <thread>

#ifdef NORVA_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace norva::service {
namespace {

void notifica([[maybe_unused]] const char* estado) {
#ifdef NORVA_HAVE_SYSTEMD
  sd_notify(0, estado);
#endif
}

}  // namespace

int executaServico(TNorvaIntegraCont& servico, std::chrono::milliseconds esperaInicial, bool umaVez) {
  // The signals are taken by a watcher thread with sigtimedwait, so the stop
  // request reaches the host as an ordinary, lock-protected call.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

  EsperaReal espera;
  std::jthread vigia([&espera, sinais](std::stop_token fim) {
    const timespec passo{0, 100'000'000};
    while (!fim.stop_requested()) {
      if (sigtimedwait(&sinais, nullptr, &passo) > 0) {
        espera.solicitaParada();
        return;
      }
    }
  });

  OpcoesHost opcoes;
  opcoes.esperaInicial = esperaInicial;
  opcoes.umaVez = umaVez;
  opcoes.aoIniciar = [] { notifica("READY=1"); };
  opcoes.aoParar = [] { notifica("STOPPING=1"); };
  ServiceHost host(servico, espera, std::move(opcoes));
  const int status = host.executa(std::cerr);
  vigia.request_stop();
  return status;
}

// systemd starts the unit's ExecStart, our own command line: no start with
// arguments of its own to take over.
std::optional<int> executaSeIniciadoPeloGerenciador(TNorvaIntegraCont&, std::chrono::milliseconds,
                                                    const std::string&) {
  return std::nullopt;
}

bool recusaAoGerenciador(const std::string&, int) { return false; }

}  // namespace norva::service
