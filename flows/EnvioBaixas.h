#pragma once
// The settlement dispatch: every settled receivable or payable not sent yet
// whose invoice the platform confirmed is sent as a settlement document, one
// batch per row, and marked "I" with the batch id the platform returns.
#include <string>

#include "flows/Baixas.h"
#include "flows/Fluxos.h"

namespace norva::db {
class TTIQuery;
}

namespace norva::flows {

// The company's tax id as the documents carry it (cleaned; empty without a
// company row), read with `q`.
std::string CnpjEmpresa(db::TTIQuery& q, const std::string& empresa);

// The values of the dispatch selection's current row.
ParcelaBaixa ParcelaDaSelecao(const db::TTIQuery& q, TipoBaixa tipo);

void EnviarXMLReceber(ContextoFluxo& contexto, const std::string& psTipoEmissao);
void EnviarXMLPagar(ContextoFluxo& contexto, const std::string& psTipoEmissao);

}  // namespace norva::flows
