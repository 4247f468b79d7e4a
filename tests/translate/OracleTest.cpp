/*
 * Tests Oracle-specific rewriting: empty-string comparisons turned into NULL tests, AS removed
 * after a closing parenthesis, tables and aliases read from FROM and JOIN, alias.* spelled out
 * from catalogue columns, and the lines of the catalogue query. CatalogoFixo answers column
 * questions from a fixed map and counts them. This lets tests check how often expansion asks, and
 * that a catalogue error reaches the caller unchanged.
 */
#include "db/translate/Oracle.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "base/Texto.h"
#include "db/translate/Traducao.h"

namespace norva::db::traducao {
namespace {

struct Caso {
  const char* nome;
  std::string entrada;
  std::string esperado;
};

// Answers the catalogue query from a fixed table, counting the questions.
class CatalogoFixo : public Catalogo {
 public:
  using Tabelas = std::map<std::string, std::vector<std::string>>;
  explicit CatalogoFixo(Tabelas tabelas) : tabelas_(std::move(tabelas)) {}
  // The count goes up before anything else, so a failing lookup is counted too. FALHA throws, and
  // an unknown table yields no columns.
  std::vector<std::string> colunas(const std::string& tabela) override {
    ++consultas;
    if (tabela == "FALHA") throw std::runtime_error("ORA-00942: table or view does not exist");
    const auto it = tabelas_.find(tabela);
    return it == tabelas_.end() ? std::vector<std::string>{} : it->second;
  }
  int consultas = 0;

 private:
  Tabelas tabelas_;
};

// = '' becomes IS NULL, while <>, >= and <= with '' become IS NOT NULL. The blank before the
// operator is kept, so A = '' gives two blanks. When UPDATE or DELETE has a WHERE, only the part
// after WHERE is rewritten and the final CR LF is lost. Without WHERE, the SET assignment is
// rewritten too. INSERT values are untouched.
TEST(AjustaVazioOracle, EmptyStringComparisons) {
  const std::vector<Caso> casos{
      {"equal", "WHERE A = ''\r\n", "WHERE A  IS NULL \r\n"},
      {"equal without blank", "WHERE A=''\r\n", "WHERE A IS NULL \r\n"},
      {"different", "WHERE A<>''\r\n", "WHERE A IS NOT NULL \r\n"},
      {"different with blank", "WHERE (A <> '' AND A IS NOT NULL)\r\n", "WHERE (A  IS NOT NULL  AND A IS NOT NULL)\r\n"},
      {"greater or equal and less or equal", "WHERE A >= '' OR B <= ''\r\n",
       "WHERE A  IS NOT NULL  OR B  IS NOT NULL \r\n"},
      {"update keeps its SET assignments and loses the final line break", "UPDATE T SET A = '' WHERE B = ''\r\n",
       "UPDATE T SET A = '' WHERE B  IS NULL "},
      {"delete", "DELETE FROM T WHERE B = ''\r\n", "DELETE FROM T WHERE B  IS NULL "},
      {"update without WHERE is taken whole", "UPDATE T SET A = ''\r\n", "UPDATE T SET A  IS NULL \r\n"},
      {"letter case found with full Unicode rules", "upDate T \xC5\xBF" "et A = '' WHERE B = ''\r\n",
       "upDate T \xC5\xBF" "et A = '' WHERE B  IS NULL "},
      {"insert values list", "INSERT INTO T (A, B) VALUES ('', 'x')\r\n", "INSERT INTO T (A, B) VALUES ('', 'x')\r\n"},
      {"no empty string", "WHERE A = 'x'\r\n", "WHERE A = 'x'\r\n"},
  };
  for (const Caso& c : casos) EXPECT_EQ(AjustaVazioOracle(c.entrada), c.esperado) << c.nome;
}

// The scalar subquery's AS goes, while plain aliases and CASTs to DATE, TIMESTAMP, INTEGER or
// numeric keep theirs. CHAR and an alias like DATA_PAGTO lose it. An AS opening the text ends the
// pass, and one in the last two characters stays.
TEST(RemoveAsOracle, OnlyTheAsAfterAClosingParenthesis) {
  const std::vector<Caso> casos{
      {"scalar subquery", "SELECT (SELECT MAX(X) FROM Y) AS MAIOR FROM Z",
       "SELECT (SELECT MAX(X) FROM Y)  MAIOR FROM Z"},
      {"plain column alias", "SELECT NOME AS N FROM Z", "SELECT NOME AS N FROM Z"},
      {"cast to integer", "SELECT CAST((A+B) AS INTEGER) FROM Z", "SELECT CAST((A+B) AS INTEGER) FROM Z"},
      {"cast to char", "SELECT CAST((A+B) AS CHAR(10)) FROM Z", "SELECT CAST((A+B)  CHAR(10)) FROM Z"},
      {"casts kept by their first letters", "CAST((A) AS DATE) CAST((A) AS TIMESTAMP) CAST((A) AS numeric(9,2)) x",
       "CAST((A) AS DATE) CAST((A) AS TIMESTAMP) CAST((A) AS numeric(9,2)) x"},
      {"words holding AS", "SELECT CASE WHEN A = 'Casa' THEN 1 END AS X FROM BASE",
       "SELECT CASE WHEN A = 'Casa' THEN 1 END AS X FROM BASE"},
      {"line breaks around", "(SELECT 1 FROM Y)\r\nAS\r\nDT FROM Z", "(SELECT 1 FROM Y)\r\n\r\nDT FROM Z"},
      {"parenthesis right after", "(SELECT 1) AS(X) Y", "(SELECT 1) (X) Y"},
      {"a word right after", "(SELECT 1) ASX FROM Z", "(SELECT 1) ASX FROM Z"},
      {"an alias starting DATA is not a date type", "(SELECT 1) AS DATA_PAGTO FROM Z", "(SELECT 1)  DATA_PAGTO FROM Z"},
      {"one removal exposes the next", "(SELECT 1) AS AS y FROM Z", "(SELECT 1)   y FROM Z"},
      {"an AS at the very start ends the pass", "AS (SELECT 1) AS X FROM Z", "AS (SELECT 1) AS X FROM Z"},
      {"an AS in the last two characters stays", "(SELECT 1) AS", "(SELECT 1) AS"},
  };
  for (const Caso& c : casos) EXPECT_EQ(RemoveAsOracle(c.entrada), c.esperado) << c.nome;
}

TEST(CarregaAliases, TablesAndAliasesAfterFromAndJoin) {
  ListaAliases lista;
  // Names come out upper-cased, and a JOIN adds its table after the FROM one.
  CarregaAliases("SELECT DISTINCT c.* FROM cliente c\r\nINNER JOIN PEDIDO P ON P.C = c.ID WHERE 1 = 1", lista);
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].alias, "C");
  EXPECT_EQ(lista[0].base.NmBase, "CLIENTE");
  EXPECT_EQ(lista[1].alias, "P");
  EXPECT_EQ(lista[1].base.NmBase, "PEDIDO");

  ListaAliases ultima;
  CarregaAliases("SELECT DISTINCT C.* FROM CLIENTE C\r\n", ultima);
  ASSERT_EQ(ultima.size(), 1u);
  // The alias is taken only when a blank follows it, and here CR LF follows instead.
  EXPECT_EQ(ultima[0].alias, "");  // no blank follows the last word
  EXPECT_EQ(ultima[0].base.NmBase, "CLIENTE");
}

TEST(ColunasTabela, ListsTheColumnsAfterTheAlias) {
  // Columns are trimmed: ID and NOME with alias C give ".ID, C.NOME ", and a table with no columns
  // gives an empty string.
  CatalogoFixo catalogo({{"CLIENTE", {"ID", " NOME "}}, {"ANEXO", {}}});
  EXPECT_EQ(ColunasTabela(catalogo, "CLIENTE", "C"), ".ID, C.NOME ");
  EXPECT_EQ(ColunasTabela(catalogo, "ANEXO", "A"), "");
}

TEST(ExpandeColunas, SpellsOutAliasStarWhereDistinctOrGroupByNeedsIt) {
  CatalogoFixo catalogo({{"CLIENTE", {"ID", "NOME"}}, {"ANEXO", {}}, {"ESTRELA", {"*X", "A.*"}}});
  // Expansion happens only with DISTINCT or GROUP BY. Words holding a parenthesis are skipped,
  // column names containing .* are not expanded again, and @@@@@@@@ is written back as DISTINCT.
  const std::vector<Caso> casos{
      {"distinct", "SELECT DISTINCT C.* FROM CLIENTE C WHERE C.ATIVO = 'S'\r\n",
       "SELECT DISTINCT C.ID, C.NOME  FROM CLIENTE C WHERE C.ATIVO = 'S'\r\n"},
      {"group by, lower-case alias", "SELECT c.*, COUNT(*) FROM CLIENTE c GROUP BY c.ID\r\n",
       "SELECT c.ID, C.NOME , COUNT(*) FROM CLIENTE c GROUP BY c.ID\r\n"},
      {"not an alias", "SELECT DISTINCT X.* FROM CLIENTE C WHERE C.ATIVO = 'S'\r\n",
       "SELECT DISTINCT X* FROM CLIENTE C WHERE C.ATIVO = 'S'\r\n"},
      {"alias as the last word", "SELECT DISTINCT C.* FROM CLIENTE C\r\n", "SELECT DISTINCT C* FROM CLIENTE C\r\n"},
      {"without distinct or group by", "SELECT C.* FROM CLIENTE C WHERE 1 = 1\r\n",
       "SELECT C.* FROM CLIENTE C WHERE 1 = 1\r\n"},
      {"only blob columns", "SELECT DISTINCT A.* FROM ANEXO A WHERE 1 = 1\r\n",
       "SELECT DISTINCT A FROM ANEXO A WHERE 1 = 1\r\n"},
      {"a word holding a parenthesis stays, and the next one is expanded",
       "SELECT DISTINCT F(C).*, C.* FROM CLIENTE C WHERE 1 = 1\r\n",
       "SELECT DISTINCT F(C).*, C.ID, C.NOME  FROM CLIENTE C WHERE 1 = 1\r\n"},
      {"column names holding .* are not expanded again", "SELECT DISTINCT E.* FROM ESTRELA E WHERE 1 = 1\r\n",
       "SELECT DISTINCT E.*X, E.A.*  FROM ESTRELA E WHERE 1 = 1\r\n"},
      {"placeholder of DISTINCT", "SELECT @@@@@@@@ A FROM T GROUP BY A\r\n", "SELECT DISTINCT A FROM T GROUP BY A\r\n"},
  };
  for (const Caso& c : casos) EXPECT_EQ(ExpandeColunas(c.entrada, &catalogo), c.esperado) << c.nome;
}

TEST(ExpandeColunas, AsksTheCatalogueOncePerExpansionAndLetsItsErrorsThrough) {
  CatalogoFixo catalogo(CatalogoFixo::Tabelas{{"CLIENTE", {"ID"}}});
  // The same table under two aliases is asked twice, once per expansion.
  ExpandeColunas("SELECT DISTINCT A.*, B.* FROM CLIENTE A INNER JOIN CLIENTE B ON 1 = 1 WHERE 1 = 1\r\n", &catalogo);
  EXPECT_EQ(catalogo.consultas, 2);
  EXPECT_THROW(ExpandeColunas("SELECT DISTINCT F.* FROM FALHA F WHERE 1 = 1\r\n", &catalogo), std::runtime_error);
  // Without a catalogue, a needed expansion raises ErroTraducao; an unmatched alias needs none, so
  // nothing throws.
  EXPECT_THROW(ExpandeColunas("SELECT DISTINCT C.* FROM CLIENTE C WHERE 1 = 1\r\n", nullptr), ErroTraducao);
  EXPECT_NO_THROW(ExpandeColunas("SELECT DISTINCT X.* FROM CLIENTE C WHERE 1 = 1\r\n", nullptr));
}

TEST(LinhasCatalogo, TheFourLinesOfTheCatalogueQuery) {
  const std::vector<std::string> esperado{
      "SELECT T.COLUMN_NAME AS NmCampo FROM USER_TAB_COLUMNS t", "WHERE t.TABLE_NAME = 'O''BRIEN'",
      "AND Ltrim(Rtrim(T.DATA_TYPE)) NOT IN ('BLOB', 'CLOB')", "ORDER BY T.COLUMN_ID"};
  // The quote in the table name is doubled, and withoutSqlValueMarks removes the value marks the
  // lines carry. Passing false yields one line fewer.
  std::vector<std::string> linhas = linhasCatalogo("O'BRIEN");
  for (auto& l : linhas) l = base::withoutSqlValueMarks(l);  // as the database gets them
  EXPECT_EQ(linhas, esperado);
  EXPECT_EQ(linhasCatalogo("T", false).size(), 3u);
}

}  // namespace
}  // namespace norva::db::traducao
