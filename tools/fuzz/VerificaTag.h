#pragma once
// What must hold for the tag reader of the document XML whatever bytes it
// gets: it raises nothing, and what it answers is the text of the document
// that ends right at the first end tag and starts one character after the
// first start tag; valid UTF-8 in gives valid UTF-8 out.
#include <optional>
#include <string>
#include <string_view>

namespace norva::fuzz {

// The input's first line is the tag ("<nNF"), the rest the document. Answers
// the first broken rule, or nothing when all hold.
std::optional<std::string> verificaTag(std::string_view bytes);

}  // namespace norva::fuzz
