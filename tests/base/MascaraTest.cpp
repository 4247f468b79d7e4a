#include "base/Mascara.h"

#include <gtest/gtest.h>

namespace norva::base {
namespace {

TEST(Mascara, MascaraSegredoTellsOnlyWhetherAValueIsSetAndItsEnd) {
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"", "(vazio)"},
      {" \t\r\n", "(vazio)"},
      {"abc", "(definido)"},
      {"123456789012345", "(definido)"},                      // 15 characters: too short to show an end
      {"1234567890123456", "(definido, final 3456)"},         // 16: the last four
      {"  1234567890123456  ", "(definido, final 3456)"},     // blanks around do not count
      {"  12345678901234  ", "(definido)"},                   // nor do they make it long enough
      {"chave-do-cliente-Ação", "(definido, final Ação)"},  // characters, not bytes
      {"ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ", "(definido)"},                 // 15 characters in 30 bytes
      {"sbx.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAwxyz", "(definido, final wxyz)"},
  };
  for (const auto& c : cases) EXPECT_EQ(mascaraSegredo(c.value), c.expected) << "[" << c.value << "]";
}

}  // namespace
}  // namespace norva::base
