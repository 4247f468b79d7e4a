#include "service/hospedeiro/ServiceHost.h"

#include "erp/LogOperacao.h"
#include "service/Mensagens.h"
#include "service/ciclo/TravaPasta.h"

#include <exception>
#include <optional>
#include <ostream>

namespace norva::service {

bool EsperaReal::aguarda(std::chrono::milliseconds d) {
  std::unique_lock lock(m_);
  return !cv_.wait_for(lock, d, [this] { return parar_; });
}

void EsperaReal::aguardaParada() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return parar_; });
}

void EsperaReal::solicitaParada() {
  {
    std::lock_guard lock(m_);
    parar_ = true;
  }
  cv_.notify_all();
}

bool EsperaReal::paradaSolicitada() const {
  std::lock_guard lock(m_);
  return parar_;
}

ServiceHost::ServiceHost(TNorvaIntegraCont& servico, Espera& espera, OpcoesHost opcoes)
    : servico_(servico), espera_(espera), opcoes_(std::move(opcoes)) {}

int ServiceHost::executa(std::ostream& erros) {
  // A pass asks between its rows whether to stop.
  servico_.ParadaSolicitada = [this] { return espera_.paradaSolicitada(); };
  int status = 0;
  // once works on the home folder from its start to its end, and is refused
  // before it reads anything while another process holds it.
  std::optional<base::TravaArquivo> pasta;
  if (opcoes_.umaVez) {
    pasta = travaPasta();
    if (!pasta->obtida()) {
      erros << kPrefixoMensagem << "once: " << recusaDeComando(*pasta) << std::endl;
      return statusDeRecusa(*pasta);
    }
  }
  // A stop during the start wait ends the service before it reads anything.
  if (espera_.aguarda(opcoes_.esperaInicial)) {
    bool started = false;
    try {
      servico_.ServiceStart(started);
    } catch (const std::exception& e) {
      erros << kPrefixoMensagem << "start failed: " << e.what() << std::endl;
      return 1;
    }
    if (!started) {
      erros << kPrefixoMensagem << "start failed" << std::endl;
      return 1;
    }
    if (opcoes_.aoIniciar) opcoes_.aoIniciar();

    if (opcoes_.umaVez) {
      const auto falhasAntes = servico_.estado().passesFalhos;
      if (!espera_.paradaSolicitada()) servico_.Timer1Timer();
      if (servico_.estado().passesFalhos != falhasAntes) status = 1;
    }
    while (!opcoes_.umaVez) {
      const auto& timer = servico_.Timer1;
      if (!timer.Enabled || timer.Interval <= std::chrono::milliseconds::zero()) {
        espera_.aguardaParada();  // an unarmed timer, or interval 0, never ticks
        break;
      }
      if (!espera_.aguarda(timer.Interval)) break;
      // Each tick holds the home folder for itself; one that finds another
      // process there (once, requeue) is left out, and the next period
      // tries again.
      const base::TravaArquivo tick = travaPasta();
      if (!tick.obtida()) {
        erp::GeraLog(linhaTickNaoIniciado(tick));
        continue;
      }
      servico_.Timer1Timer();
    }
  }
  if (opcoes_.aoParar) opcoes_.aoParar();
  bool stopped = false;
  servico_.ServiceStop(stopped);
  // The wait lives no longer than this call.
  servico_.ParadaSolicitada = [] { return true; };
  return status;
}

}  // namespace norva::service
