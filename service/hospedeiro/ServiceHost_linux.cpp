// The Linux host: systemd's conventions. SIGTERM and SIGINT request the stop;
// readiness and stopping are notified to systemd when it started the process.
#include "service/hospedeiro/NotificacaoSystemd.h"
#include "service/hospedeiro/ServiceHost.h"
#include "service/hospedeiro/VigiaSinais.h"
#include "service/painel/Painel.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace norva::service {
namespace {

void notifica(const char* estado) {
  const char* endereco = std::getenv("NOTIFY_SOCKET");
  notificaGerente(endereco == nullptr ? "" : endereco, estado);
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
  // The status page of `run`, when Config.ini asks for it: from a start
  // that read the settings to the stop, after the last tick ended (its
  // threads are joined before the host returns).
  std::unique_ptr<painel::Painel> pagina;
  opcoes.aoIniciar = [&servico, &pagina, umaVez] {
    if (!umaVez) pagina = painel::iniciaPainel(servico);
    notifica("READY=1");
  };
  opcoes.aoParar = [&servico, &pagina] {
    notifica("STOPPING=1");
    servico.AoPublicar = nullptr;
    pagina.reset();
  };
  ServiceHost host(servico, espera, std::move(opcoes));
  return host.executa(std::cerr);
}

// systemd starts the unit's ExecStart, our own command line: no start with
// arguments of its own to take over.
std::optional<int> executaSeIniciadoPeloGerenciador(TNorvaIntegraCont&, std::chrono::milliseconds,
                                                    const std::string&) {
  return std::nullopt;
}

bool recusaAoGerenciador(const std::string&, int) { return false; }

}  // namespace norva::service
