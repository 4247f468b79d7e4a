#pragma once
// The settlement dispatch: every settled receivable or payable not sent yet
// whose invoice the platform confirmed is sent as a settlement document, one
// batch per row, and marked "I" with the batch id the platform returns.
#include <string>

#include "flows/Fluxos.h"

namespace norva::flows {

void EnviarXMLReceber(ContextoFluxo& contexto, const std::string& psTipoEmissao);
void EnviarXMLPagar(ContextoFluxo& contexto, const std::string& psTipoEmissao);

}  // namespace norva::flows
