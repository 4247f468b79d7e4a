/*
 * Checks the text utilities: UTF-16 code-unit length and left cut over UTF-8 strings, SQL string
 * quoting with a marker that can be stripped later, trimming, non-rescanning replacement and UTF-8
 * to UTF-32 decoding.
 */
#include "base/Texto.h"

#include <gtest/gtest.h>

namespace norva::base {
namespace {

TEST(Texto, CountsAndCutsSixteenBitUnits) {
  EXPECT_EQ(utf16Length("Ação"), 4u);
  EXPECT_EQ(utf16Length("a\xF0\x9F\x98\x80"), 3u);  // an emoji takes two units
  // The first three units of "Ação!" are A, ç and ã, returned as their UTF-8 bytes. A cut that
  // would split a surrogate pair stops before the pair.
  EXPECT_EQ(utf16Left("Ação!", 3), "Aç\xC3\xA3");
  EXPECT_EQ(utf16Left("a\xF0\x9F\x98\x80z", 2), "a");  // never half a character
  EXPECT_EQ(utf16Left("abc", 10), "abc");
}

TEST(Texto, QuotesSqlLiterals) {
  const std::string marca(kSqlValueMark);
  // Each inner quote is doubled and the literal is prefixed with kSqlValueMark, which
  // withoutSqlValueMarks later removes from the whole statement.
  EXPECT_EQ(sqlQuote(""), marca + "''");
  EXPECT_EQ(sqlQuote("D'Ávila"), marca + "'D''Ávila'");
  EXPECT_EQ(sqlQuote("''"), marca + "''''''");
  EXPECT_EQ(withoutSqlValueMarks("A = " + sqlQuote("x") + " AND B = " + sqlQuote("")), "A = 'x' AND B = ''");
}

TEST(Texto, TrimsBlanksAndControls) {
  EXPECT_EQ(trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(trim("   "), "");
}

TEST(Texto, ReplaceAllNeverRescansInsertedText) {
  // Each a becomes aa once, giving six; an empty pattern leaves the text unchanged instead of
  // matching everywhere.
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replaceAll("x", "", "y"), "x");
}

TEST(Texto, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(toUtf32(std::string("a\xC3") + "b"), (std::u32string{U'a', kReplacementChar, U'b'}));
}

}  // namespace
}  // namespace norva::base
