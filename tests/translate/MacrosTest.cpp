/*
 * Tests the FIRST, LIST, WEEK_NUMBER, HORA and TI_BLOB macro expansions through a shared helper
 * that runs each case on Firebird, Oracle and PostgreSQL. Most tests call one expansion directly;
 * one goes through the full traduz, which also ends the output with CR LF. Further tests pin edge
 * behaviour. A macro missing its closing bracket stops its pass and leaves the rest as written.
 * Nested macros still terminate. A HORA flag that is not a boolean raises ErroTraducao.
 */
#include "db/translate/Macros.h"

#include <gtest/gtest.h>

#include "db/translate/Traducao.h"

namespace norva::db::traducao {
namespace {

constexpr TipoBanco FB = TipoBanco::Firebird;
constexpr TipoBanco Ora = TipoBanco::Oracle;
constexpr TipoBanco PG = TipoBanco::PostgreSQL;

// One expected output per dialect, in the order confere checks them.
struct Caso {
  const char* nome;
  std::string entrada;
  std::string fb, ora, pg;
};

// Passo is any callable taking the text and a TipoBanco, so the same table runner serves single
// expansions and the whole traduz. Each failure is labelled with the case name and dialect.
template <class Passo>
void confere(const std::vector<Caso>& casos, Passo passo) {
  for (const Caso& c : casos) {
    EXPECT_EQ(passo(c.entrada, FB), c.fb) << c.nome << " on FB";
    EXPECT_EQ(passo(c.entrada, Ora), c.ora) << c.nome << " on Ora";
    EXPECT_EQ(passo(c.entrada, PG), c.pg) << c.nome << " on PG";
  }
}

// Firebird puts FIRST n after SELECT. With mark 'E', Oracle wraps the query in SELECT * ... WHERE
// ROWNUM <= n and drops the alias, while PostgreSQL adds LIMIT n inside the subquery and keeps the
// alias. With mark 'I', the limit goes into the query itself. On Oracle, the ROWNUM test goes
// before ORDER BY or GROUP BY, or is ANDed into an existing WHERE. On PostgreSQL, LIMIT goes at
// the end. A macro spread over CR LF lines comes out on one line.
TEST(ExpandeFirst, EveryKindAndMark) {
  confere(
      {
          {"outer mark", "FIRST[(SELECT NOME FROM CLIENTE ORDER BY NOME) C, 'E', 1]",
           "SELECT FIRST 1  NOME FROM CLIENTE ORDER BY NOME",
           "SELECT * FROM (SELECT NOME FROM CLIENTE ORDER BY NOME) WHERE ROWNUM <= 1",
           "SELECT * FROM (SELECT NOME FROM CLIENTE ORDER BY NOME LIMIT 1) C"},
          {"inner mark with ORDER BY", "FIRST[(SELECT NOME FROM CLIENTE ORDER BY NOME) C, 'I', 1]",
           "SELECT FIRST 1  NOME FROM CLIENTE ORDER BY NOME",
           "SELECT NOME FROM CLIENTE  WHERE  ROWNUM <= 1 ORDER BY NOME",
           "SELECT NOME FROM CLIENTE  ORDER BY NOME LIMIT 1"},
          {"inner mark with WHERE", "FIRST[(SELECT NOME FROM CLIENTE WHERE ATIVO = 1) C, 'I', 5]",
           "SELECT FIRST 5  NOME FROM CLIENTE WHERE ATIVO = 1",
           "SELECT NOME FROM CLIENTE WHERE ROWNUM <= 5 AND  ATIVO = 1",
           "SELECT NOME FROM CLIENTE  WHERE  ATIVO = 1 LIMIT 5"},
          {"inner mark with GROUP BY", "FIRST[(SELECT A, COUNT(*) FROM T GROUP BY A) X, 'I', 2]",
           "SELECT FIRST 2  A, COUNT(*) FROM T GROUP BY A", "SELECT A, COUNT(*) FROM T  WHERE  ROWNUM <= 2 GROUP BY A",
           "SELECT A, COUNT(*) FROM T  GROUP BY A LIMIT 2"},
          {"inner mark, bare select", "FIRST[(SELECT NOME FROM CLIENTE) C, 'I', 1]",
           "SELECT FIRST 1  NOME FROM CLIENTE", "SELECT NOME FROM CLIENTE WHERE ROWNUM <= 1",
           "SELECT NOME FROM CLIENTE LIMIT 1"},
          {"spread over lines, replaced whole on one line",
           "SELECT X FROM FIRST[(SELECT NOME\r\nFROM CLIENTE) C,\r\n'E', 1]\r\n",
           "SELECT X FROM SELECT FIRST 1  NOME FROM CLIENTE\r\n",
           "SELECT X FROM SELECT * FROM (SELECT NOME FROM CLIENTE) WHERE ROWNUM <= 1\r\n",
           "SELECT X FROM SELECT * FROM (SELECT NOME FROM CLIENTE LIMIT 1) C\r\n"},
      },
      [](const std::string& s, TipoBanco t) { return ExpandeFirst(s, t); });
}

// Firebird gives LIST(expr, sep) and PostgreSQL gives STRING_AGG(expr, sep), both dropping the
// third argument. Oracle builds an XMLAGG ordered by that argument, splicing the separator into
// both patterns; ';' yields '([^;]+)(;\\1)*(;|$)' and '(;;)'. DISTINCT is dropped only there, and
// only Oracle's ORDER BY keeps the argument's line break.
TEST(ExpandeList, EveryKind) {
  confere(
      {
          {"column with a comma separator", "SELECT LIST[P.NOME, ',', P.NOME] FROM P",
           "SELECT LIST(P.NOME, ',') FROM P",
           "SELECT REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E,P.NOME,',').EXTRACT('//text()') ORDER BY  "
           "P.NOME).GETCLOBVAL() ,'([^,]+)(,\\1)*(,|$)', '\\1\\3') ,'(,,)','')  FROM P",
           "SELECT STRING_AGG(P.NOME, ',') FROM P"},
          {"DISTINCT dropped only on Oracle", "LIST[DISTINCT X, ';', Y]", "LIST(DISTINCT X, ';')",
           "REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E, X,';').EXTRACT('//text()') ORDER BY  Y)"
           ".GETCLOBVAL() ,'([^;]+)(;\\1)*(;|$)', '\\1\\3') ,'(;;)','') ",
           "STRING_AGG(DISTINCT X, ';')"},
          {"line breaks of the arguments stay", "LIST[A,\r\n' ',\r\nB]", "LIST(A, ' ')",
           "REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E,A,' ').EXTRACT('//text()') ORDER BY \r\nB)"
           ".GETCLOBVAL() ,'([^ ]+)( \\1)*( |$)', '\\1\\3') ,'(  )','') ",
           "STRING_AGG(A, ' ')"},
      },
      [](const std::string& s, TipoBanco t) { return ExpandeList(s, t); });
}

// The argument is trimmed. Firebird gives EXTRACT(WEEK FROM x) and the others give
// TO_CHAR(x,'IW'); both identical macros are replaced.
TEST(ExpandeWeekNumber, EveryKind) {
  confere({{"trimmed argument", "WEEK_NUMBER[ D.DATA ]", "EXTRACT(WEEK FROM D.DATA)", "TO_CHAR(D.DATA,'IW')",
            "TO_CHAR(D.DATA,'IW')"},
           {"identical macros replaced together", "WEEK_NUMBER[D] = WEEK_NUMBER[D]",
            "EXTRACT(WEEK FROM D) = EXTRACT(WEEK FROM D)", "TO_CHAR(D,'IW') = TO_CHAR(D,'IW')",
            "TO_CHAR(D,'IW') = TO_CHAR(D,'IW')"}},
          [](const std::string& s, TipoBanco t) { return ExpandeWeekNumber(s, t); });
}

// Only Firebird drops the date part. Outside it, the expansion just removes the macro and its
// flag: '12/30/1899 08:00:00' with False gives 08:00:00 on Firebird and the whole value elsewhere.
// True matches in any letter case, and numeric flags are accepted.
TEST(ExpandeHora, FirebirdDropsTheDateUnlessTheFlagKeepsIt) {
  confere(
      {
          {"literal with a false flag", "WHERE H = 'HORA[12/30/1899 08:00:00,False]'", "WHERE H = '08:00:00'",
           "WHERE H = '12/30/1899 08:00:00'", "WHERE H = '12/30/1899 08:00:00'"},
          {"true flag in any case", "HORA[12/30/1899 08:00:00,tRUE]", "12/30/1899 08:00:00", "12/30/1899 08:00:00",
           "12/30/1899 08:00:00"},
          {"numeric flags", "HORA[12/30/1899 08:00:00,0] HORA[D.X,-2.5]", "08:00:00 D.X", "12/30/1899 08:00:00 D.X",
           "12/30/1899 08:00:00 D.X"},
      },
      [](const std::string& s, TipoBanco t) { return ExpandeHora(s, t); });
}

// Through traduz, HORA is expanded even inside quoted literals, and every output gains CR LF. A
// blank between HORA and its bracket means no macro.
TEST(ExpandeHora, InTheSequenceItIsExpandedInsideAnyLiteral) {
  confere(
      {
          {"amid the text of a literal", "SELECT 'Entrada HORA[12/30/1899 08:00:00,False] fim' FROM T",
           "SELECT 'Entrada 08:00:00 fim' FROM T\r\n", "SELECT 'Entrada 12/30/1899 08:00:00 fim' FROM T\r\n",
           "SELECT 'Entrada 12/30/1899 08:00:00 fim' FROM T\r\n"},
          {"at the start of a longer literal", "WHERE H = 'HORA[12/30/1899 08:00:00,0] h'", "WHERE H = '08:00:00 h'\r\n",
           "WHERE H = '12/30/1899 08:00:00 h'\r\n", "WHERE H = '12/30/1899 08:00:00 h'\r\n"},
          {"a true flag keeps the date", "WHERE H = 'a HORA[12/30/1899 08:00:00,True]'",
           "WHERE H = 'a 12/30/1899 08:00:00'\r\n", "WHERE H = 'a 12/30/1899 08:00:00'\r\n",
           "WHERE H = 'a 12/30/1899 08:00:00'\r\n"},
          {"in a literal beside one outside", "SELECT HORA[D.H,1], 'x HORA[D.H,1]' FROM T",
           "SELECT D.H, 'x D.H' FROM T\r\n", "SELECT D.H, 'x D.H' FROM T\r\n", "SELECT D.H, 'x D.H' FROM T\r\n"},
          {"the name without its bracket is no macro", "SELECT 'HORA [x,nada]' FROM T", "SELECT 'HORA [x,nada]' FROM T\r\n",
           "SELECT 'HORA [x,nada]' FROM T\r\n", "SELECT 'HORA [x,nada]' FROM T\r\n"},
      },
      [](const std::string& s, TipoBanco t) { return traduz(s, t, nullptr); });
  // The flag sim is no boolean, so translation fails on every dialect even though the macro sits
  // inside a literal.
  for (const TipoBanco tipo : kTiposBanco) {
    EXPECT_THROW(traduz("SELECT 'nota HORA[D.H,sim] fim' FROM T", tipo, nullptr), ErroTraducao) << tipo;
  }
}

TEST(ExpandeHora, AFlagThatIsNoBooleanFails) {
  // These flags are rejected: one with a leading blank, a word, a missing flag, an empty flag and
  // a malformed exponent.
  for (const std::string s : {"HORA[x, False]", "HORA[x,abc]", "HORA[x]", "HORA[x,]", "HORA[x,1e]"}) {
    EXPECT_THROW(ExpandeHora(s, FB), ErroTraducao) << s;
  }
  // The error text quotes the flag exactly as written, leading blank included.
  try {
    ExpandeHora("HORA[x, False]", PG);
  } catch (const ErroTraducao& e) {
    EXPECT_NE(std::string(e.what()).find("' False'"), std::string::npos) << e.what();
  }
}

// Each pass stops at the first macro without its closing bracket. Earlier macros are already
// expanded, as WEEK_NUMBER[A] shows, and everything after it stays as written.
TEST(Macros, AMacroWithoutClosingBracketEndsThePass) {
  EXPECT_EQ(ExpandeList("SELECT LIST[P.NOME, ','\r\n", FB), "SELECT LIST[P.NOME, ','\r\n");
  EXPECT_EQ(ExpandeWeekNumber("WEEK_NUMBER[A] + WEEK_NUMBER[B\r\n", FB), "EXTRACT(WEEK FROM A) + WEEK_NUMBER[B\r\n");
  EXPECT_EQ(ExpandeFirst("FIRST[\r\n", PG), "FIRST[\r\n");
  EXPECT_EQ(ExpandeHora("HORA[", FB), "HORA[");
}

// Only termination is the point here, so the checks are just that output was produced.
TEST(Macros, NestedMacrosEnd) {
  // Each expansion carries the inner macro's name on; the pass still ends.
  const std::string s = ExpandeList("LIST[LIST[LIST[a,'x',b]", Ora);
  EXPECT_NE(s.find("XMLAGG"), std::string::npos);
  EXPECT_FALSE(ExpandeHora("HORA[HORA,1][HORA,1]", FB).empty());
}

// TI_BLOB and DBMS_LOB.SUBSTR are both recognised. Oracle gets lower-case dbms_lob.substr(x) plus
// a blank, and the other dialects get the bare column.
TEST(ExpandeTiBlob, BothSpellings) {
  confere(
      {
          {"marker", "SELECT TI_BLOB(P.OBS) FROM P", "SELECT P.OBS FROM P", "SELECT dbms_lob.substr(P.OBS)  FROM P",
           "SELECT P.OBS FROM P"},
          {"oracle spelling in the base dialect", "SELECT DBMS_LOB.SUBSTR(P.OBS) FROM P", "SELECT P.OBS FROM P",
           "SELECT dbms_lob.substr(P.OBS)  FROM P", "SELECT P.OBS FROM P"},
          {"two columns", "TI_BLOB(A.X), TI_BLOB(B.Y)", "A.X, B.Y", "dbms_lob.substr(A.X) , dbms_lob.substr(B.Y) ",
           "A.X, B.Y"},
          {"no closing parenthesis ends the pass", "TI_BLOB(P.OBS", "TI_BLOB(P.OBS", "TI_BLOB(P.OBS",
           "TI_BLOB(P.OBS"},
      },
      [](const std::string& s, TipoBanco t) { return ExpandeTiBlob(s, t); });
}

}  // namespace
}  // namespace norva::db::traducao
