#pragma once
// The document flows a pass runs before its uploads: the confirmation of
// batches sent earlier (documents, receivables, payables) and the dispatch of
// settlement documents. The pass calls them through this interface, in the
// order its type code asks for; each flow commits its own rows and lets its
// errors reach the pass.
#include <functional>
#include <string>

namespace norva::erp {
class TDM;
}
namespace norva::api {
class ClientePlataforma;
}

namespace norva::flows {

// What a flow works with during one pass: the pass's data module and platform
// client, the company code of the table names and the company's series flag.
struct ContextoFluxo {
  erp::TDM& dm;
  api::ClientePlataforma& cliente;
  std::string empresa;
  std::string serie;
  // True once the service was asked to stop: a flow finishes the row in hand
  // and ends, leaving the rest for the next start.
  std::function<bool()> paradaSolicitada;
};

class Fluxos {
 public:
  virtual ~Fluxos() = default;
  virtual void ConsultaXMLNotasEnviadas(ContextoFluxo& contexto, const std::string& psTipoEmissao) = 0;
  virtual void ConsultaXMLReceberEnviados(ContextoFluxo& contexto, const std::string& psTipoEmissao) = 0;
  virtual void EnviarXMLReceber(ContextoFluxo& contexto, const std::string& psTipoEmissao) = 0;
  virtual void ConsultaXMLPagarEnviados(ContextoFluxo& contexto, const std::string& psTipoEmissao) = 0;
  virtual void EnviarXMLPagar(ContextoFluxo& contexto, const std::string& psTipoEmissao) = 0;
};

}  // namespace norva::flows
