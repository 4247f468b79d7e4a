#pragma once
// Secrets (tokens, client keys, passwords) never reach a log in the clear.
// The masked form tells an administrator whether a value is set and, for a
// long enough value, its last four characters so two keys can be told apart.
#include <string>
#include <string_view>

namespace norva::base {

// "(vazio)" for a blank value; "(definido, final abcd)" for a value of 16 or
// more characters (blanks around it not counted); "(definido)" otherwise.
std::string mascaraSegredo(std::string_view value);

}  // namespace norva::base
