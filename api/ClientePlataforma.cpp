#include "api/ClientePlataforma.h"

namespace norva::api {

ClientePlataforma::ClientePlataforma(EstadoApi& estado, erp::LogIntegracaoERP* logErp, ConfigCliente config)
    : estado_(estado), logErp_(logErp), config_(std::move(config)) {}

bool ClientePlataforma::existeLogIntegracao() {
  return logErp_ != nullptr && logErp_->ExisteTabelaERP("LOG_INTEGRACAO");
}

void ClientePlataforma::gravaLogErp(const std::string& evento, const std::string& mensagem) {
  logErp_->GeraLogERP(estado_.empresa, "Dominio", evento, mensagem, erp::TStatusLogERP::slErro, estado_.empresa);
}

}  // namespace norva::api
