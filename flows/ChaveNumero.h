#pragma once
// The number key of a document, the key of its rows in LOG_INTEGRACAO: the
// document's own number (an NF-e's or NFC-e's nNF; where there is none, a
// CT-e's nCT), followed by its serie when the company numbers by series
// (flag "S"), left-padded with "0" to six characters (a longer key stays
// whole). A document with no number of its own (an event, an inutilização,
// whose nNFIni and nNFFin are a range) has the zero key, "000000", whatever
// the flag. Reading never fails: a fault leaves the key as far as it had
// been built.
#include <string>

namespace norva::flows {

std::string ChaveNumero(const std::string& xml, const std::string& serie);

}  // namespace norva::flows
