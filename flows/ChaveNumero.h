#pragma once
// The number key of a document, the key of its rows in LOG_INTEGRACAO: the
// XML's nNF, followed by its serie when the company numbers by series (flag
// "S"), left-padded with "0" to six characters (a longer key stays whole).
// Reading never fails: a fault leaves the key as far as it had been built.
#include <string>

namespace norva::flows {

std::string ChaveNumero(const std::string& xml, const std::string& serie);

}  // namespace norva::flows
