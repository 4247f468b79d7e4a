#pragma once
// Secrets (tokens, client keys, passwords) never reach a log in the clear.
// The masked form tells an administrator whether a value is set and, for a
// long enough value, its last four characters so two keys can be told apart.
#include <string>
#include <string_view>

namespace norva::base {

// "(vazio)" for a blank value; "(definido, final abcd)" for a value of 16 or
// more characters; "(definido)" otherwise.
std::string mascaraSegredo(std::string_view value);

// `text` with every occurrence of each non-empty secret replaced by its mask.
std::string ocultaSegredos(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace norva::base
