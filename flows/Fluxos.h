#pragma once
// The document flows a pass runs before its uploads: the confirmation of
// batches sent earlier (documents, receivables, payables) and the dispatch of
// settlement documents. The pass calls them through this interface, in the
// order its type code asks for; each flow commits its own rows and lets its
// errors reach the pass.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norva::erp {
class TDM;
}
namespace norva::api {
class ClientePlataforma;
}

namespace norva::flows {

// What one pass did to the rows of its type code, for the service's health
// and metrics. A row counts once the commit of its update returned: a row
// whose update was rolled back (a failed pass) never counts.
struct ContagemFluxo {
  std::int64_t documentosEnviados = 0;     // uploads marked "I" (the pass itself)
  std::int64_t documentosConfirmados = 0;  // set to "S" by the confirmation of documents
  std::int64_t documentosRejeitados = 0;   // set to "E" by the confirmation of documents
  std::int64_t baixasEnviadas = 0;         // settlement documents uploaded, receivable or payable marked "I"
  std::int64_t baixasConfirmadas = 0;      // receivables and payables set to "S"
  std::int64_t baixasRejeitadas = 0;       // receivables and payables set to "E"

  ContagemFluxo& operator+=(const ContagemFluxo& o) {
    documentosEnviados += o.documentosEnviados;
    documentosConfirmados += o.documentosConfirmados;
    documentosRejeitados += o.documentosRejeitados;
    baixasEnviadas += o.baixasEnviadas;
    baixasConfirmadas += o.baixasConfirmadas;
    baixasRejeitadas += o.baixasRejeitadas;
    return *this;
  }
  bool operator==(const ContagemFluxo&) const = default;
};

// A verdict the platform gave on one row, as the confirmation committed it:
// the row's key (a document's CHAVE, a title's number) and, for a rejection,
// the platform's words.
struct Veredito {
  std::string chave;
  bool rejeitado = false;
  std::string mensagem;
};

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
  // Where the flows count the rows they committed; not owned, and null when
  // nobody counts. It outlives the context, so what was counted before an
  // error ended the pass is not lost.
  ContagemFluxo* contagem = nullptr;
  // Where a flow that ended its walk on an error (the platform refused the
  // exchange itself: credentials, rate, outage) leaves that error's log line,
  // when nothing is there yet; not owned, null when nobody asks. The pass
  // then counts as failed though no error left it.
  std::string* erroFluxo = nullptr;
  // Where the confirmations leave each verdict once committed, for the
  // status page; not owned, null when nobody asks.
  std::vector<Veredito>* vereditos = nullptr;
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
