/*
 * Converts between the 8-bit code page and UTF-8 through a 32-entry table for bytes 0x80..0x9F;
 * every other byte is its own code point. Decoding copies ASCII runs whole, and encoding searches
 * the table for each character outside Latin-1.
 */
#include "base/CodePage.h"

#include "base/Texto.h"

#include <array>

namespace norva::base {
namespace {

// Characters of 0x80..0x9F in Windows-1252; the undefined ones keep their C1 value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t byteToChar(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
  return b;
}

int charToByte(char32_t c) {
  // The rest of Latin-1 maps to itself; U+0080 is absent from the table, so it gets -1 and becomes
  // '?'.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

std::string codePageToUtf8(std::string_view bytes) {
  std::string out;
  appendCodePageAsUtf8(out, bytes);
  return out;
}

void appendCodePageAsUtf8(std::string& out, std::string_view bytes) {
  // Reserves a quarter more than the input, as a guess at the room multibyte output needs.
  out.reserve(out.size() + bytes.size() + bytes.size() / 4);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII go across as they are, in one copy.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.data() + i, j - i);
    // The byte that ended the run becomes one character: 0x80 gives U+20AC, written as three UTF-8
    // bytes.
    if (j < bytes.size()) appendUtf8(out, byteToChar(static_cast<unsigned char>(bytes[j++])));
    i = j;
  }
}

std::string utf8ToCodePage(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&](char32_t c, bool valid) {
    int b = valid ? charToByte(c) : -1;
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  });
  return out;
}

std::optional<char32_t> firstUnmappable(std::string_view utf8) {
  std::optional<char32_t> first;
  forEachCodePoint(utf8, [&](char32_t c, bool valid) {
    // Only the first failure is kept; later characters are still visited.
    if (!first && (!valid || charToByte(c) < 0)) first = valid ? c : kReplacementChar;
  });
  return first;
}

}  // namespace norva::base
