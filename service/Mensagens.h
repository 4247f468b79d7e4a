#pragma once
// The one prefix of every message the program itself writes to standard error
// (usage errors, a start that cannot proceed, a failed check), so that an
// administrator reading a terminal or the journal knows who is speaking. The
// lines of the operation log are not messages of this kind.

namespace norva::service {

inline constexpr const char* kPrefixoMensagem = "norva-integra: ";

}  // namespace norva::service
