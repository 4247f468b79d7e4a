#pragma once
// What must hold for any value the system quotes into a statement, whatever
// bytes it holds: on every kind the translation gives the value back byte for
// byte where it was quoted, and the rest of the statement exactly as it does
// for a harmless value. A value is never read as SQL, a macro or a date.
#include <optional>
#include <string>
#include <string_view>

namespace norva::fuzz {

// The first broken rule for `valor` in any statement on any kind, or nothing
// when all hold.
std::optional<std::string> verificaValor(std::string_view valor);

}  // namespace norva::fuzz
