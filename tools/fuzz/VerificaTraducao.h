#pragma once
// What must hold for any statement text, whatever bytes it holds: the
// translation ends, fails only with the HORA flag error, always gives the
// same text, ends with CR LF and leaks none of its internal placeholders.
#include <optional>
#include <string>
#include <string_view>

namespace norva::fuzz {

// The first broken rule for `sql` on any kind, or nothing when all hold.
std::optional<std::string> verificaTraducao(std::string_view sql);

}  // namespace norva::fuzz
