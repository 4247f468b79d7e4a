#pragma once
// Texts are UTF-8 in memory. Where the system counts characters (lengths,
// positions, cuts) it counts 16-bit units, as the ERP and its tools do; these
// helpers do that counting on UTF-8 text.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace norva::base {

constexpr char32_t kReplacementChar = 0xFFFD;

void appendUtf8(std::string& out, char32_t c);

// Calls f(codePoint, valid) for each code point; an invalid byte yields
// (U+FFFD, false) and decoding resumes at the next byte.
void forEachCodePoint(std::string_view utf8, const std::function<void(char32_t, bool)>& f);

// Decodes UTF-8, replacing every invalid byte by U+FFFD.
std::u32string toUtf32(std::string_view utf8);
std::string fromUtf32(std::u32string_view text);

// UTF-8 <-> UTF-16. Invalid UTF-8 and unpaired surrogates become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view text);

// Number of 16-bit units the text takes.
std::size_t utf16Length(std::string_view utf8);

// The first `units` 16-bit units of the text (a character that would be split
// in half is left out).
std::string utf16Left(std::string_view utf8, std::size_t units);

// Blanks and control characters removed from both ends (the usual "trim").
std::string trim(std::string_view s);

// Every control character (C0, DEL, C1) and the line and paragraph
// separators U+2028 and U+2029 replaced by a blank each, for a text that must
// stay one line and drive no terminal (a log line, a monitoring line). Bytes
// that are not UTF-8 are left as they are.
std::string semControles(std::string_view utf8);

// Only a..z / A..Z change.
std::string asciiUpper(std::string_view s);
std::string asciiLower(std::string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Every occurrence of `from` replaced by `to`, left to right, never searching
// inside inserted text.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// A value as an SQL string literal: wrapped in single quotes, inner quotes
// doubled, and preceded by kSqlValueMark. The mark tells the dialect
// translation that the literal holds a value, not text the statement's author
// wrote: the macro and date rules that look inside literals must never
// rewrite a document's key or a platform's answer, so such a literal reaches
// the database byte for byte. The translation removes the mark; it never
// reaches a database.
inline constexpr std::string_view kSqlValueMark{"\xFD\xFD", 2};  // bytes that UTF-8 never holds
std::string sqlQuote(std::string_view value);

// The statement text with every value mark removed: for a statement shown
// or sent without its translation.
std::string withoutSqlValueMarks(std::string_view sql);

}  // namespace norva::base
