/*
 * Checks conversion between UTF-8 and the single-byte code page used for the ERP's text. All 256
 * bytes survive a round trip, and characters the page lacks or malformed UTF-8 become '?'.
 * Appending decodes onto an existing string, and firstUnmappable reports the first character that
 * would be lost.
 */
#include "base/CodePage.h"

#include <gtest/gtest.h>

namespace norva::base {
namespace {

TEST(CodePage, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = codePageToUtf8(all);
  EXPECT_EQ(utf8ToCodePage(utf8), all);
}

TEST(CodePage, ConvertsTheErpCharacters) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string bytes;
  };
  // The three-byte UTF-8 sequence and the lone invalid byte each shrink to a single '?', so the
  // output has one byte per character read, not one per input byte.
  const Case cases[] = {
      {"ascii", "NOTA 123", "NOTA 123"},
      {"accents", "Ação é", "A\xE7\xE3o \xE9"},
      {"euro and quotes", "€ “x”", "\x80 \x93x\x94"},
      {"outside the code page", "a\xE2\x88\x91z", "a?z"},    // U+2211
      {"invalid utf8 byte", std::string("a\xFFz"), "a?z"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToCodePage(c.utf8), c.bytes) << c.name;
}

TEST(CodePage, AppendsToWhatIsThereAlready) {
  // A cursor refills the same value row after row; runs of ASCII and single
  // accented bytes alternate.
  std::string out = "antes|";
  // ASCII runs alternate with isolated high bytes, including two in a row and one as the very last
  // byte, so both run copying and the tail byte are exercised.
  appendCodePageAsUtf8(out, "Linha de n\xFAmero 7 \x80\x80 fim\xE7");
  EXPECT_EQ(out, "antes|Linha de número 7 €€ fimç");
  out.clear();
  appendCodePageAsUtf8(out, "");
  EXPECT_EQ(out, "");
}

TEST(CodePage, NamesTheFirstCharacterItCannotHold) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<char32_t> unmappable;
  };
  // Input that fits gives nullopt; otherwise the first offending code point comes back, even
  // outside the BMP, and malformed input reports U+FFFD.
  const Case cases[] = {
      {"all fit", "Ação € “x” \xC2\x81", std::nullopt},
      {"empty", "", std::nullopt},
      {"the first of two", "a\xE2\x88\x91 \xCE\xA9", U'\u2211'},
      {"outside the BMP", "x\xF0\x9F\x98\x80", U'\U0001F600'},
      {"invalid utf8 byte", std::string("a\xFFz"), U'\uFFFD'},
  };
  for (const auto& c : cases) EXPECT_EQ(firstUnmappable(c.utf8), c.unmappable) << c.name;
}

}  // namespace
}  // namespace norva::base
