#pragma once
#include <string>
#include <string_view>

namespace norva::erp {

// The text of the first element named by `Tag` ("<nNF": the name after the
// bracket), with its name matched whole, so that "<nNF" never reads an
// <nNFIni>, and with or without a namespace prefix (<nfe:nNF> is an nNF
// element too): everything between the bracket that closes its start tag
// (attributes looked past) and its own end tag. Comments, CDATA sections and
// processing instructions are looked past. Empty when there is no such
// element, its end tag is missing, or it is empty or self-closing; also when
// `Tag` is not a bracket and a name. The text is taken as it stands: blanks
// are kept and references are not resolved. `Tipo` names a conversion of the
// answer; the empty text (the only one the system uses) leaves it as found.
// No XML is validated: a document that is not well-formed still gives what
// the search finds.
std::string LeTagXML(std::string_view XML, std::string_view Tag, std::string_view Tipo);

}  // namespace norva::erp
