#pragma once
#include <string>
#include <string_view>

namespace norva::erp {

// The text of the first element whose start tag begins with `Tag` ("<nNF"),
// found by plain, case-sensitive text search (no XML parsing): everything after
// the character that closes the start tag up to the first end tag ("</nNF").
// Empty when the start tag is missing, or the end tag is missing or stands
// before it. `Tipo` names a conversion of the answer; the empty text (the only
// one the system uses) leaves it as found.
std::string LeTagXML(std::string_view XML, std::string_view Tag, std::string_view Tipo);

}  // namespace norva::erp
