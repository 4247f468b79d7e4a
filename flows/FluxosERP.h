#pragma once
// The document flows as the service runs them: confirmations of documents,
// receivables and payables, and the settlement dispatch, on the ERP tables.
#include "flows/Fluxos.h"

namespace norva::flows {

class FluxosERP final : public Fluxos {
 public:
  void ConsultaXMLNotasEnviadas(ContextoFluxo& contexto, const std::string& psTipoEmissao) override;
  void ConsultaXMLReceberEnviados(ContextoFluxo& contexto, const std::string& psTipoEmissao) override;
  void EnviarXMLReceber(ContextoFluxo& contexto, const std::string& psTipoEmissao) override;
  void ConsultaXMLPagarEnviados(ContextoFluxo& contexto, const std::string& psTipoEmissao) override;
  void EnviarXMLPagar(ContextoFluxo& contexto, const std::string& psTipoEmissao) override;
};

}  // namespace norva::flows
