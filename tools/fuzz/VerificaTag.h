#pragma once
// What must hold for the tag reader of the document XML whatever bytes it
// gets: it raises nothing; what it answers is a piece of the document that
// follows a ">" and runs up to an end tag of the element's name (with or
// without a prefix); valid UTF-8 in gives valid UTF-8 out; and in a plain
// document (no prefixes, comments, CDATA or processing instructions) whose
// first element of that name is "<name>" text "</name>", the answer is that
// text.
#include <optional>
#include <string>
#include <string_view>

namespace norva::fuzz {

// The input's first line is the tag ("<nNF"), the rest the document. Answers
// the first broken rule, or nothing when all hold.
std::optional<std::string> verificaTag(std::string_view bytes);

}  // namespace norva::fuzz
