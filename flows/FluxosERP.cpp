/*
 * Binds the Fluxos interface to the confirmation and dispatch flows. Each override hands its
 * context and type code straight to the free function of the same name, catching nothing, so the
 * flows' errors reach the pass unchanged.
 */
#include "flows/FluxosERP.h"

#include "flows/Confirmacao.h"
#include "flows/EnvioBaixas.h"

namespace norva::flows {

void FluxosERP::ConsultaXMLNotasEnviadas(ContextoFluxo& c, const std::string& t) {
  flows::ConsultaXMLNotasEnviadas(c, t);
}
void FluxosERP::ConsultaXMLReceberEnviados(ContextoFluxo& c, const std::string& t) {
  flows::ConsultaXMLReceberEnviados(c, t);
}
void FluxosERP::EnviarXMLReceber(ContextoFluxo& c, const std::string& t) { flows::EnviarXMLReceber(c, t); }
void FluxosERP::ConsultaXMLPagarEnviados(ContextoFluxo& c, const std::string& t) {
  flows::ConsultaXMLPagarEnviados(c, t);
}
void FluxosERP::EnviarXMLPagar(ContextoFluxo& c, const std::string& t) { flows::EnviarXMLPagar(c, t); }

}  // namespace norva::flows
