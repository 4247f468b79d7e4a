#include "service/ciclo/TNorvaIntegraCont.h"

#include "base/Mascara.h"
#include "base/Texto.h"
#include "base/Runtime.h"
#include "erp/LogOperacao.h"
#include "flows/TabelasERP.h"
#include "service/ciclo/PodaLogs.h"
#include "service/publicacao/PublicacaoTick.h"
#include "settings/ConfigServico.h"
#include "settings/ConfiguracaoProtegida.h"

namespace norva::service {

TNorvaIntegraCont::TNorvaIntegraCont(std::unique_ptr<Ciclo> ciclo) : ciclo_(std::move(ciclo)) {}

void TNorvaIntegraCont::ServiceCreate(const std::optional<NomesServico>& registrados) {
  if (!registrados) return;
  Name = registrados->Name;
  DisplayName = registrados->DisplayName;
}

void TNorvaIntegraCont::ServiceStart(bool& Started) {
  const settings::ConfiguracaoServico config = settings::lerConfiguracaoServico();
  const settings::ConfiguracaoProtegida protegida = settings::lerConfiguracaoProtegida();
  estado_.api = api::EstadoApi::de(config);
  estado_.cliente = api::ConfigCliente::de(protegida, api::lerTemposLimite());
  estado_.chaveEpw = protegida.epwKey;
  estado_.diasLog = config.diasLog;

  // The keys are secrets: the lines only say whether each is set.
  erp::GeraLog("Chave_Cliente: " + base::mascaraSegredo(config.chaveCliente));
  erp::GeraLog("Chave_Integracao: " + base::mascaraSegredo(config.chaveIntegracao));
  // Which copy wrote this log: copies for several companies can share a
  // machine, and the name is the one to give the service manager.
  erp::GeraLog("Servico: " + Name + " (" + DisplayName + ")");

  // Not fatal (the cycle logs each failed token request), but an administrator
  // should see at once why no token can be obtained.
  const auto faltam = protegida.faltandoParaToken();
  if (!faltam.empty()) {
    std::string nomes;
    for (const auto& n : faltam) nomes += (nomes.empty() ? "" : ", ") + n;
    erp::GeraLog("Configuracao protegida incompleta, faltam: " + nomes);
  }

  Timer1.Interval = std::chrono::milliseconds(config.intervalo);
  Timer1.Enabled = true;
  Started = true;
}

void TNorvaIntegraCont::ServiceStop(bool& Stopped) {
  Timer1.Enabled = false;
  Stopped = true;
}

void TNorvaIntegraCont::Timer1Timer() {
  // A 32-bit counter that wraps around instead of overflowing.
  estado_.ciclo = static_cast<std::int32_t>(static_cast<std::uint32_t>(estado_.ciclo) + 1u);
  const base::DateTime agora = base::now();
  iniciaTick(estado_.monitoramento, estado_.ciclo, agora, Timer1.Interval);
  // The first tick of a day (the first after a start included) prunes the
  // daily logs: unattended for months, they would otherwise fill the disk.
  if (const int dia = agora.year * 10000 + agora.month * 100 + agora.day; dia != estado_.diaPodado) {
    estado_.diaPodado = dia;
    if (const auto linha = PodaLogs(agora, estado_.diasLog)) erp::GeraLog(*linha);
  }
  for (const flows::TipoDocumento& tipo : flows::TiposDocumento()) {
    // A stop request lets the pass under way end its row; the passes after
    // it wait for the next start.
    if (ParadaSolicitada()) break;
    CriaCiclo(tipo.codigo);
  }
  encerraTick(estado_.monitoramento, base::now());
  PublicaTick(estado_);
  if (AoPublicar) AoPublicar(estado_);
}

void TNorvaIntegraCont::CriaCiclo(const std::string& psTipoEmissao) {
  if (ciclo_) ciclo_->CriaCiclo(psTipoEmissao);
}

}  // namespace norva::service
