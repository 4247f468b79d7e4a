// Which batch ids a PROTOCOLO_DOMINIO column can take before the mark is
// written: printable text no longer than the column.
#include "flows/MarcaEnvio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva::flows {
namespace {

TEST(MarcaEnvio, ABatchIdIsPrintableTextThatFitsTheColumn) {
  struct Caso {
    std::string id;
    std::size_t tamanho;
    std::string problema;
  };
  const std::vector<Caso> casos{
      {"6fda7227-b929-493e-814f-26ab7c5a0603", 50, ""},
      {" lote 'um' ", 50, ""},  // blanks and quotes are text
      {std::string(50, 'a'), 50, ""},
      {std::string(51, 'a'), 50, "tem 51 caracteres e a coluna comporta 50"},
      {"lote-\u00e9\u4e2d", 7, ""},  // characters, not bytes
      {"lote-\u00e9\u4e2d", 6, "tem 7 caracteres e a coluna comporta 6"},
      {std::string("ab\0cd", 5), 50, "tem um caractere não imprimível na posição 3"},
      {"\tlote", 50, "tem um caractere não imprimível na posição 1"},
      {"lote\x7f", 50, "tem um caractere não imprimível na posição 5"},
      {"l\u00e9\u0085", 50, "tem um caractere não imprimível na posição 3"},  // a C1 control
      {"lo\xC3", 50, "tem um caractere não imprimível na posição 3"},       // no UTF-8
      {"\xEF\xBF\xBD", 50, "tem um caractere não imprimível na posição 1"},  // U+FFFD
      {std::string(60, 'a') + "\n", 50, "tem um caractere não imprimível na posição 61"},
  };
  for (const auto& c : casos) EXPECT_EQ(ProblemaProtocolo(c.id, c.tamanho), c.problema) << c.id;
}

}  // namespace
}  // namespace norva::flows
