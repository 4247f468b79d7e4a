#pragma once
// The confirmation of batches sent earlier: for every row in "I" the platform
// is asked for its batch's status, and the row becomes "S" on "SA2" or "E" on
// any other code. A row stays "I", to be asked about again in a later pass,
// while the platform has no verdict: no answer, an answer without a status
// for the file, or the file still in processing. One flow per kind of row
// (documents, receivables, payables), differing only in statements, keys and
// log texts.
#include <string>

#include "flows/Fluxos.h"

namespace norva::flows {

void ConsultaXMLNotasEnviadas(ContextoFluxo& contexto, const std::string& psTipoEmissao);
void ConsultaXMLReceberEnviados(ContextoFluxo& contexto, const std::string& psTipoEmissao);
void ConsultaXMLPagarEnviados(ContextoFluxo& contexto, const std::string& psTipoEmissao);

}  // namespace norva::flows
