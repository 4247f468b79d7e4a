#pragma once
// Comparison of names and paths as the service control manager and the file
// system see them: without regard to letter case, character by character,
// whole. Folds the Latin letters (ASCII, Latin-1, Latin Extended-A), which is
// what installation folders are written in; nothing is normalized.
#include <string_view>

namespace norva::scm {

bool sameText(std::string_view a, std::string_view b);

}  // namespace norva::scm
