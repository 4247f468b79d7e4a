/*
 * Runs the translate command on in-memory streams and checks its exit code, its output and its
 * error text together. Translated statements come back with 0 and an empty error stream. A
 * statement the translator rejects exits with 2 and writes nothing to the output. Bad usage exits
 * with 1 and a message naming the option, while --help alone exits with 0 and prints the usage.
 */
#include "service/comandos/ComandoTranslate.h"

#include <gtest/gtest.h>

#include <sstream>

namespace norva::service {
namespace {

struct Resultado {
  int codigo;
  std::string saida, erro;
};

// In-memory streams let each case pass its own input and read both outputs back without touching
// the process's stdin or stdout.
Resultado roda(const std::vector<std::string>& args, const std::string& entrada) {
  std::istringstream in(entrada);
  std::ostringstream out, err;
  const int codigo = executaTranslate(args, in, out, err);
  return {codigo, out.str(), err.str()};
}

TEST(TranslateCommand, WritesTheStatementAsTheDatabaseReceivesIt) {
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    std::string entrada, saida;
  };
  // Each expected output ends every line with \r\n, the last one included, though the inputs use
  // \n and have no final line feed. In the Oracle case, C.* becomes C.ID, C.NOME from --columns,
  // "ANEXO=" gives a table with no columns so A.* becomes a bare A, and = '' becomes IS NULL.
  const std::vector<Caso> casos{
      {"firebird", {"--kind", "FB"}, "SELECT udf_len(A)\nFROM T", "SELECT char_length(A)\r\nFROM T\r\n"},
      {"postgresql, option=value", {"--kind=PG"}, "SELECT CURRENT_TIMESTAMP FROM T", "SELECT clock_timestamp() FROM T\r\n"},
      {"oracle with the catalogue from the options",
       {"--kind", "Ora", "--columns", "CLIENTE=ID,NOME", "--columns=ANEXO="},
       "SELECT DISTINCT C.*, A.* FROM CLIENTE C\nINNER JOIN ANEXO A ON A.ID = C.ID WHERE C.OBS = ''",
       "SELECT DISTINCT C.ID, C.NOME , A FROM CLIENTE C\r\nINNER JOIN ANEXO A ON A.ID = C.ID WHERE C.OBS  IS NULL \r\n"},
      {"a table not given has no columns", {"--kind", "Ora"}, "SELECT DISTINCT C.* FROM CLIENTE C WHERE 1 = 1",
       "SELECT DISTINCT C FROM CLIENTE C WHERE 1 = 1\r\n"},
  };
  // All the cases share one test, so each failure message carries the case name.
  for (const Caso& c : casos) {
    const Resultado r = roda(c.args, c.entrada);
    EXPECT_EQ(r.codigo, 0) << c.nome << ": " << r.erro;
    EXPECT_EQ(r.saida, c.saida) << c.nome;
    EXPECT_EQ(r.erro, "") << c.nome;
  }
}

TEST(TranslateCommand, AStatementThatCannotBeTranslatedExitsWithTwo) {
  // The message quotes the argument with its leading space (' False'), which shows the text after
  // the comma is checked as written.
  const Resultado r = roda({"--kind", "FB"}, "SELECT HORA[D.H, False] FROM T");
  EXPECT_EQ(r.codigo, 2);
  EXPECT_EQ(r.saida, "");
  EXPECT_NE(r.erro.find("' False' is not a valid boolean value"), std::string::npos) << r.erro;
}

TEST(TranslateCommand, BadUsageNamesTheOption) {
  struct Caso {
    std::vector<std::string> args;
    std::string mensagem;
  };
  // None of these should reach translation, so each exits with 1 and leaves the output empty.
  const std::vector<Caso> casos{
      {{}, "--kind is required"},
      {{"--kind", "MSSQL"}, "--kind must be FB, Ora or PG, not 'MSSQL'"},
      {{"--kind"}, "--kind needs a value"},
      {{"--kind", "Ora", "--columns", "CLIENTE"}, "expects TABLE=COL1,COL2,... but got 'CLIENTE'"},
      {{"--kind", "Ora", "--columns", "T=A,,B"}, "empty column name"},
      {{"--kind", "Ora", "--columns", "T=A", "--columns", "T=B"}, "table 'T' given twice"},
      {{"--kind", "FB", "--verbose"}, "unknown option '--verbose'"},
  };
  for (const Caso& c : casos) {
    const Resultado r = roda(c.args, "SELECT 1");
    EXPECT_EQ(r.codigo, 1) << c.mensagem;
    EXPECT_NE(r.erro.find(c.mensagem), std::string::npos) << r.erro;
    EXPECT_EQ(r.saida, "");
  }
  // --help is accepted without --kind and goes to the output stream, not the error stream.
  const Resultado ajuda = roda({"--help"}, "");
  EXPECT_EQ(ajuda.codigo, 0);
  EXPECT_NE(ajuda.saida.find("usage: norva-integra translate"), std::string::npos);
}

}  // namespace
}  // namespace norva::service
