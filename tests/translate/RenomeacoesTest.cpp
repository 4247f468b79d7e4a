/*
 * Unit tests for the single rewriting steps of the dialect translation, each called directly on a
 * string instead of through the full translation. They cover the shared rename table, the Firebird
 * and Oracle renames, the SUBSTRING, TO_CHAR, minutes-between, NVL and POSITION rewrites, and the
 * closing-parenthesis scan. Most tests hand a table of cases to confere along with a lambda around
 * the step under test. Expected strings are exact, blanks and line breaks included, so any change
 * in the spacing a step emits fails here.
 */
#include "db/translate/Renomeacoes.h"

#include <gtest/gtest.h>

#include <functional>

namespace norva::db::traducao {
namespace {

// One table row: a label printed when the row fails, the text handed to the step and the exact
// text it must return.
struct Caso {
  const char* nome;
  std::string entrada;
  std::string esperado;
};

// The step is a std::function, so steps with extra arguments, such as ReescreveNvl with its
// prefix, fit behind a one-argument lambda. EXPECT_EQ lets every row run even after an earlier one
// fails.
void confere(const std::vector<Caso>& casos, const std::function<std::string(const std::string&)>& passo) {
  for (const Caso& c : casos) EXPECT_EQ(passo(c.entrada), c.esperado) << c.nome;
}

// The result is one past the balancing ')' for an opening parenthesis at index 0. In "(D.HORA) +
// 1" that ')' sits at index 7, so 8 comes back. Empty, unclosed and unbalanced texts all give 1.
// In ")x)" the scan starts after index 0 and reaches the ')' at index 2, giving 3.
TEST(PosFechaParentese, FindsTheParenthesisThatClosesTheCall) {
  struct C {
    const char* nome;
    std::string t;
    std::size_t esperado;
  };
  const std::vector<C> casos{
      {"plain argument", "(D.HORA) + 1", 8},
      {"nested call", "(SUM(V)) x", 8},
      {"two inner calls", "(A(B)+C(D)) x", 11},
      {"no closing parenthesis", "(abc", 1},
      {"empty text", "", 1},
      {"unbalanced inside", "((a)", 1},
      {"first character is not looked at", ")x)", 3},
  };
  for (const C& c : casos) EXPECT_EQ(PosFechaParentese(c.t), c.esperado) << c.nome;
}

// Renames ignore letter case and also fire inside longer words, as "XUDF_LENX" shows. The UDF_DAY
// entry matches only with its parenthesis, so UDF_DAYNAME is left alone. UDF_ROUNDDEC is untouched
// by this step.
TEST(Renomeacoes, CommonRenamesInTableOrderIgnoringCase) {
  confere(
      {
          {"udf_len", "SELECT udf_len(NOME) FROM T", "SELECT char_length(NOME) FROM T"},
          {"any letter case", "UDF_LEN(A) || Udf_Trim(B) || UDF_REPLACE(C,'a','b')",
           "char_length(A) || trim(B) || replace(C,'a','b')"},
          {"inside a longer word", "XUDF_LENX", "Xchar_lengthX"},
          {"extract keeps the closing parenthesis", "UDF_DAY(D) + udf_month(D) + UDF_YEAR(D)",
           "EXTRACT(DAY FROM D) + EXTRACT(MONTH FROM D) + EXTRACT(YEAR FROM D)"},
          {"UDF_DAYNAME is not UDF_DAY(", "UDF_DAYNAME(D)", "UDF_DAYNAME(D)"},
          {"trunc upper strip", "UDF_TRUNC(A), UDF_UPPER(B), UDF_STRIP(C)", "TRUNC(A), UPPER(B), REPLACE(C)"},
          {"rounddec is not common", "UDF_ROUNDDEC(A)", "UDF_ROUNDDEC(A)"},
      },
      [](const std::string& s) { return RenomeiaComuns(s); });
}

// The arguments are copied after "DATEDIFF(MINUTE, " unchanged, so "A,B" keeps its lack of a
// blank.
TEST(Renomeacoes, FirebirdRenames) {
  confere(
      {
          {"minutes between", "UDF_MINUTESBETWEEN(A,B)", "DATEDIFF(MINUTE, A,B)"},
          {"weekday hour minute", "UDF_WEEKDAY(D) UDF_HOUR(D) udf_minute(D)",
           "EXTRACT(WEEKDAY FROM D) EXTRACT(HOUR FROM D) EXTRACT(MINUTE FROM D)"},
      },
      [](const std::string& s) { return RenomeiaFirebird(s); });
}

// The CURRENT_TIMESTAMP row guards the overlap with the CURRENT_TIME rename: the output must hold
// current_timestamp exactly once.
TEST(Renomeacoes, OracleRenames) {
  confere(
      {
          {"current_date", "WHERE D = CURRENT_DATE", "WHERE D = sysdate"},
          {"current_time", "CURRENT_TIME", "current_timestamp"},
          {"current_timestamp stays single", "CURRENT_TIMESTAMP", "current_timestamp"},
          {"char_length and coalesce", "CHAR_LENGTH(A) + COALESCE(B, 0)", "length(A) + nvl(B, 0)"},
          {"ascii_char", "ascii_char(65)", "CHR(65)"},
      },
      [](const std::string& s) { return RenomeiaOracle(s); });
}

// FROM and FOR become commas inside SUBSTR(...). The third row pins what the steps give for a call
// with neither word, where the parentheses, argument and line break all disappear.
TEST(ConverteSubstring, TakesFromAndForAsArguments) {
  confere(
      {
          {"one call", "SELECT SUBSTRING(NOME FROM 1 FOR 10) FROM T", "SELECT SUBSTR(NOME,1,10) FROM T"},
          {"lower case, two calls", "substring(A from 2 for 3) || SUBSTRING(B FROM X FOR Y)",
           "SUBSTR(A,2,3) || SUBSTR(B,X,Y)"},
          {"no FROM and FOR: what the steps give", "SUBSTRING(X)\r\n", "SUBSTR,,"},
          {"nothing to do", "SELECT SUBSTR(A,1,2)", "SELECT SUBSTR(A,1,2)"},
      },
      [](const std::string& s) { return ConverteSubstring(s); });
}

// Only the first call, found without regard to case, changes. Its argument gets its own pair of
// parentheses and the whole call another pair. COALESCE(A,B) stays whole, so the end of the
// argument is found by parenthesis balance, not by the first ')'.
TEST(ConverteToChar, RewritesOnlyTheFirstCall) {
  EXPECT_EQ(ConverteToChar("SELECT UDF_HOUR(D.HORA) FROM T", "UDF_HOUR", "HH24"),
            "SELECT (TO_CHAR((D.HORA),'HH24')) FROM T");
  EXPECT_EQ(ConverteToChar("udf_minute(A) + UDF_MINUTE(B)", "UDF_MINUTE", "MI"),
            "(TO_CHAR((A),'MI')) + UDF_MINUTE(B)");
  EXPECT_EQ(ConverteToChar("UDF_DAYNAME(COALESCE(A,B))", "UDF_DAYNAME", "DAY"), "(TO_CHAR((COALESCE(A,B)),'DAY'))");
  EXPECT_EQ(ConverteToChar("SELECT 1", "UDF_HOUR", "HH24"), "SELECT 1");
}

// The arguments split at the first comma with every blank kept. In "( A , B )" the arguments " A "
// and " B " land in "FROM  A  -  B  ))" with two blanks around each.
TEST(MinutosEntre, SplitsAtTheFirstCommaKeepingBlanks) {
  confere(
      {
          {"plain", "SELECT UDF_MINUTESBETWEEN(D.FIM,D.INI) FROM T", "SELECT (extract(MINUTE FROM D.FIM - D.INI )) FROM T"},
          {"blanks kept", "UDF_MINUTESBETWEEN( A , B )", "(extract(MINUTE FROM  A  -  B  ))"},
          {"only the first call", "udf_minutesbetween(A,B) + UDF_MINUTESBETWEEN(C,D)",
           "(extract(MINUTE FROM A - B )) + UDF_MINUTESBETWEEN(C,D)"},
      },
      [](const std::string& s) { return ReescreveMinutosEntre(s); });
}

// The prefix chooses what replaces UDF_NVL(, and ",0" goes in before the closing parenthesis. Only
// the first call is rewritten.
TEST(Nvl, RewritesTheFirstCallWithTheKindsPrefix) {
  confere(
      {
          {"plain", "SELECT UDF_NVL(VALOR) FROM T", "SELECT NVL(VALOR,0) FROM T"},
          {"inner parentheses", "UDF_NVL(SUM(V))", "NVL(SUM(V),0)"},
          {"only the first", "UDF_NVL(A) + UDF_NVL(B)", "NVL(A,0) + UDF_NVL(B)"},
      },
      [](const std::string& s) { return ReescreveNvl(s, "NVL("); });
  // The lower-case call is still found, and the COALESCE( prefix is written as given.
  EXPECT_EQ(ReescreveNvl("udf_nvl(A)", "COALESCE("), "COALESCE(A,0)");
}

// INSTR takes the searched text first, so the IN form swaps the two arguments. A lower-case call
// is rewritten only when a blank precedes its parenthesis. The third row pins the output when a
// comma appears later in the statement, outside the call.
TEST(Position, OracleForm) {
  confere(
      {
          {"IN form at the end", "WHERE POSITION('A' IN NOME) = 0\r\n", "WHERE INSTR(NOME,'A') = 0\r\n"},
          {"comma form", "POSITION('A', NOME)", "INSTR( NOME,'A')"},
          {"a comma later in the statement turns it into the comma form",
           "WHERE POSITION('A' IN NOME) = 0 AND X IN (1,2)",
           "WHERE INSTR(,'A' IN NOME) = 0 AND X IN (1) = 0 AND X IN (1,2)"},
          {"lower case without blank stays", "WHERE position('A' IN NOME) = 0", "WHERE position('A' IN NOME) = 0"},
          {"blank before the parenthesis is rewritten", "WHERE position ('A' IN NOME) = 0",
           "WHERE INSTR(NOME,'A') = 0"},
          {"two calls", "POSITION('A' IN X) + POSITION('B' IN Y)", "INSTR(X,'A') + INSTR(Y,'B')"},
      },
      [](const std::string& s) { return ReescrevePosition(s, FormaPosition::Oracle); });
}

// The comma form goes back to IN while keeping the blank after the comma, so two blanks follow IN.
// A blank before the parenthesis is dropped and the name comes out in upper case.
TEST(Position, PostgreSQLForm) {
  confere(
      {
          {"comma form keeps the blank", "POSITION('A', NOME)", "POSITION('A' IN  NOME)"},
          {"IN form", "POSITION('A' IN NOME)", "POSITION('A' IN NOME)"},
          {"blank before the parenthesis", "position ('A', NOME)", "POSITION('A' IN  NOME)"},
      },
      [](const std::string& s) { return ReescrevePosition(s, FormaPosition::PostgreSQL); });
}

TEST(Position, EndsWhenArgumentsCopyFurtherCalls) {
  // Without a closing parenthesis every round would copy a new POSITION( in.
  const std::string s = ReescrevePosition("POSITION(POSITION(,\r\n", FormaPosition::Oracle);
  // Only the return is checked, not the text: a step that never ends would hang the test run here.
  EXPECT_FALSE(s.empty());
}

}  // namespace
}  // namespace norva::db::traducao
