// The Linux host: systemd's conventions. SIGTERM and SIGINT request the stop;
// readiness and stopping are notified to systemd when the build has libsystemd.
#include "service/ServiceHost.h"
#include "service/VigiaSinais.h"

#include <csignal>
#include <iostream>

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
  EsperaReal espera;
  // Before any other thread starts, so that every thread leaves the stop
  // signals to the watcher.
  VigiaSinais vigia({SIGTERM, SIGINT}, [&espera] { espera.solicitaParada(); });

  OpcoesHost opcoes;
  opcoes.esperaInicial = esperaInicial;
  opcoes.umaVez = umaVez;
  opcoes.aoIniciar = [] { notifica("READY=1"); };
  opcoes.aoParar = [] { notifica("STOPPING=1"); };
  ServiceHost host(servico, espera, std::move(opcoes));
  return host.executa(std::cerr);
}

}  // namespace norva::service
