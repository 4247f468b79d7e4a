#pragma once
// The machine's 8-bit code page. Log files, upload files and (on Firebird) the
// ERP's own text are kept in it. We use Windows-1252 with the five bytes it
// leaves undefined mapped to the C1 controls of the same value, so every byte
// maps to exactly one character and back: the platform's status answers are
// read byte by byte in this code page and re-decoded as UTF-8 later.
#include <optional>
#include <string>
#include <string_view>

namespace norva::base {

// 8-bit bytes -> UTF-8. Never fails.
std::string codePageToUtf8(std::string_view bytes);
// The same, appended to `out` (whose buffer it reuses).
void appendCodePageAsUtf8(std::string& out, std::string_view bytes);

// UTF-8 -> 8-bit bytes. A character the code page cannot hold, and every byte
// of invalid UTF-8, becomes '?'.
std::string utf8ToCodePage(std::string_view utf8);

// The first character of `utf8` that the code page cannot hold (U+FFFD for a
// byte of invalid UTF-8), or nothing when the whole text fits: for callers
// that must refuse a text rather than let utf8ToCodePage alter it.
std::optional<char32_t> firstUnmappable(std::string_view utf8);

}  // namespace norva::base
