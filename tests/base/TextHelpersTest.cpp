/*
 * Checks the ERP text helpers: zero padding on the left, repair of UTF-8 that was read as
 * Windows-1252, removal of Portuguese accents, decimal output with a point, and cleaning of
 * CPF/CNPJ numbers.
 */
#include "base/TextHelpers.h"

#include <gtest/gtest.h>

namespace norva::base {
namespace {

TEST(TextHelpers, ZeroE) {
  struct Case {
    const char* x;
    int tam;
    const char* expected;
  };
  // ZeroE pads to tam characters and never cuts: seven digits stay seven, and a zero or negative
  // width returns the input. "Ação" gets only two zeros, so the width counts its four characters,
  // not its six bytes.
  const Case cases[] = {
      {"123", 6, "000123"}, {"1234567", 6, "1234567"}, {"", 6, "000000"},
      {"12", 0, "12"},      {"12", -3, "12"},          {"Ação", 6, "00Ação"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZeroE(c.x, c.tam), c.expected) << c.x << "/" << c.tam;
}

TEST(TextHelpers, ConverteUTF8) {
  EXPECT_EQ(ConverteUTF8("Ã£"), "ã");  // the Windows-1252 view of the UTF-8 bytes of ã
  EXPECT_EQ(ConverteUTF8("Rejeicao: Duplicidade"), "Rejeicao: Duplicidade");
  EXPECT_EQ(ConverteUTF8("ã"), "\xEF\xBF\xBD");  // a correctly decoded ã is one invalid byte
  // Two mis-decoded pairs inside ASCII text are each turned back into one character.
  EXPECT_EQ(ConverteUTF8("RejeiÃ§Ã£o 539"), "Rejeição 539");
}

TEST(TextHelpers, RemoverAcentos) {
  struct Case {
    const char* in;
    const char* expected;
  };
  // Only the listed vowels, ç and ñ lose their marks; ý, ÿ, º and ª pass through unchanged.
  const Case cases[] = {
      {"Ação", "Acao"},
      {"ñÑ", "nN"},
      {"áàãâäéèêëíìîïóòõôöúùûüç", "aaaaaeeeeiiiiooooouuuuc"},
      {"ÁÀÃÂÄÉÈÊËÍÌÎÏÓÒÕÔÖÚÙÛÜÇ", "AAAAAEEEEIIIIOOOOOUUUUC"},
      {"ýÿºª sem acento", "ýÿºª sem acento"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoverAcentos(c.in), c.expected) << c.in;
}

TEST(TextHelpers, PermanecePonto) {
  struct Case {
    double v;
    const char* expected;
  };
  // Output has at most 15 significant digits in positional notation with a point. For example,
  // 0.1+0.2 gives 0.3, -0.0 gives 0, and 123456789012345678 is rounded to 15 digits and then
  // padded with zeros.
  const Case cases[] = {{1234.5, "1234.5"},       {10, "10"},        {0.1, "0.1"}, {-2.75, "-2.75"},
                        {1234.565, "1234.565"},   {1234567.89, "1234567.89"}, {0, "0"},
                        {0.1 + 0.2, "0.3"},  // rounded to 15 significant digits
                        {0.00005, "0.00005"},     {-0.0, "0"},       {-0.000001, "-0.000001"},
                        {1e15, "1000000000000000"}, {123456789012345678.0, "123456789012346000"}};
  for (const auto& c : cases) EXPECT_EQ(PermanecePonto(c.v), c.expected) << c.v;
}

TEST(TextHelpers, LimpaCpfCnpj) {
  EXPECT_EQ(LimpaCpfCnpj("12.345.678/0001-95"), "12345678000195");
  // Punctuation and blanks are dropped and letters are upper-cased; in the last case the é between
  // the digits is dropped as well.
  EXPECT_EQ(LimpaCpfCnpj("ab-12"), "AB12");
  EXPECT_EQ(LimpaCpfCnpj(""), "");
  EXPECT_EQ(LimpaCpfCnpj(" 123.456.789-0é9 "), "1234567890" "9");
}

}  // namespace
}  // namespace norva::base
