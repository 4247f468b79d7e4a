/*
 * Checks the epw: password form. Only a password that begins with exactly "epw:" is decoded: the
 * rest is Base64 of the password xor'ed with a repeating eight-character key. A character equal to
 * its key character stays as it is. Decoding errors name their cause and never echo the password
 * or its encoded body.
 */
#include "erp/Senha.h"

#include "base/Base64.h"

#include <gtest/gtest.h>

namespace norva::erp {
namespace {

constexpr const char* kChave = "abcdefgh";

TEST(DecodificaSenha, PlainPasswordsPassUnchanged) {
  // The prefix match is case-sensitive and anchored at the start, so "EPW:", "Epw:" and " epw:"
  // pass through untouched, even with an empty key.
  for (const char* s : {"segredo", "", "EPW:c2VncmVkbw==", "Epw:x", " epw:x"}) {
    EXPECT_EQ(DecodificaSenha(s, ""), s) << s;
  }
}

TEST(DecodificaSenha, XorWithTheRepeatingKeyLeavingKeyCharactersAlone) {
  // "aaaaaaaaa": the first and the ninth character equal the key's first
  // character and stay; every other one is exclusive-or'ed.
  const std::string armazenado = "epw:" + base::base64Encode("a\x03\x02\x05\x04\x07\x06\x09" "a");
  EXPECT_EQ(DecodificaSenha(armazenado, kChave), "aaaaaaaaa");
  EXPECT_EQ(CodificaSenha("aaaaaaaaa", kChave), armazenado);
}

TEST(DecodificaSenha, RoundTripsAccentedPasswords) {
  // "12345678901234567" has 17 characters, so the key wraps past its end twice.
  for (const char* s : {"S3nh@Forte", "ação-ÇÃO", "x", "12345678901234567"}) {
    EXPECT_EQ(DecodificaSenha(CodificaSenha(s, kChave), kChave), s) << s;
  }
}

TEST(DecodificaSenha, ClearErrorsThatNeverShowThePassword) {
  struct Case {
    const char* name;
    std::string senha;
    std::string chave;
    const char* mensagem;
  };
  const std::string valido = CodificaSenha("segredo", kChave);
  const Case cases[] = {
      {"no key configured", valido, "", "epw_key"},
      {"key of the wrong length", valido, "curta", "8 characters"},
      {"not base64", "epw:s3nh@!", kChave, "Base64"},
  };
  for (const auto& c : cases) {
    try {
      DecodificaSenha(c.senha, c.chave);
      FAIL() << c.name;
    } catch (const ErroSenha& e) {
      EXPECT_NE(std::string(e.what()).find(c.mensagem), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("segredo"), std::string::npos) << c.name;
      // substr(4) drops "epw:", so the Base64 body must not leak into the message either.
      EXPECT_EQ(std::string(e.what()).find(c.senha.substr(4)), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace norva::erp
