/*
 * Table-driven checks of the date rewriting pass for Oracle and PostgreSQL and of the DATEDIFF
 * rewriting. Each case gives an input statement and the expected text per dialect, and Firebird
 * must always get the input back unchanged. A month-first literal turns day-first on Oracle and
 * year-month-day with unpadded numbers on PostgreSQL, while impossible dates, times and shapes are
 * left exactly as written.
 */
#include "db/translate/Datas.h"

#include <gtest/gtest.h>

namespace norva::db::traducao {
namespace {

constexpr TipoBanco FB = TipoBanco::Firebird;
constexpr TipoBanco Ora = TipoBanco::Oracle;
constexpr TipoBanco PG = TipoBanco::PostgreSQL;

// One row per case: nome labels failures, entrada is the input, and ora and pg hold the expected
// outputs; there is no Firebird column because that dialect must echo entrada.
struct Caso {
  const char* nome;
  std::string entrada;
  std::string ora, pg;
};

TEST(AjustaDatas, DateLiteralsAndFunctions) {
  // Worked examples: '01/31/2020' gives '31/01/2020' on Oracle and '2020-1-31' on PostgreSQL, and
  // 08:05:00 becomes 8:5:0. February 29th is converted for 2020 and 2000 but kept for 2021 and
  // 1900. Only 24:00:00 is accepted past 23:59:59. Repeated literals are all converted, and a
  // later literal equal to an earlier one's new text is converted on its own.
  const std::vector<Caso> casos{
      {"date", "WHERE D.DATA = '01/31/2020'", "WHERE D.DATA = '31/01/2020'", "WHERE D.DATA = '2020-1-31'"},
      {"date and time", "WHERE D.DATA = '12/31/2020 08:05:00'", "WHERE D.DATA = '31/12/2020 8:5:0'",
       "WHERE D.DATA = '2020-12-31 8:5:0'"},
      {"a blank for the leading zero leaves nine characters", "WHERE D = ' 1/02/2020'", "WHERE D = ' 1/02/2020'",
       "WHERE D = ' 1/02/2020'"},
      {"leading blanks are skipped", "WHERE D = '  01/02/2020'", "WHERE D = '  02/01/2020'", "WHERE D = '  2020-1-2'"},
      {"30th of February", "WHERE D = '02/30/2020'", "WHERE D = '02/30/2020'", "WHERE D = '02/30/2020'"},
      {"month 13", "WHERE D = '13/01/2020'", "WHERE D = '13/01/2020'", "WHERE D = '13/01/2020'"},
      {"letters", "WHERE D = 'ab/cd/efgh'", "WHERE D = 'ab/cd/efgh'", "WHERE D = 'ab/cd/efgh'"},
      {"leap years by the Gregorian rule", "'02/29/2020' '02/29/2021' '02/29/1900' '02/29/2000'",
       "'29/02/2020' '02/29/2021' '02/29/1900' '29/02/2000'", "'2020-2-29' '02/29/2021' '02/29/1900' '2000-2-29'"},
      {"midnight as 24:00:00", "'01/31/2020 24:00:00' '01/31/2020 24:00:01' '01/31/2020 23:60:00'",
       "'31/01/2020 24:0:0' '01/31/2020 24:00:01' '01/31/2020 23:60:00'",
       "'2020-1-31 24:0:0' '01/31/2020 24:00:01' '01/31/2020 23:60:00'"},
      {"time needs a colon", "'01/31/2020 08.05.00'", "'01/31/2020 08.05.00'", "'01/31/2020 08.05.00'"},
      {"characters counted, not bytes", "'01/31/2020\xC3\xA9" "08:05:00'", "'31/01/2020 8:5:0'", "'2020-1-31 8:5:0'"},
      {"two equal literals", "A = '01/31/2020' OR B = '01/31/2020'", "A = '31/01/2020' OR B = '31/01/2020'",
       "A = '2020-1-31' OR B = '2020-1-31'"},
      {"a later literal equal to an earlier one's new text", "A = '01/02/2020' OR B = '02/01/2020'",
       "A = '02/01/2020' OR B = '01/02/2020'", "A = '2020-1-2' OR B = '2020-2-1'"},
      {"day differences", "SELECT UDF_DAYSBETWEEN(D.FIM, D.INICIO), UDF_DAYSPAN(D.FIM, D.INICIO) FROM D",
       "SELECT CAST(D.FIM- D.INICIO AS INTEGER), CAST(D.FIM- D.INICIO AS INTEGER) FROM D",
       "SELECT CAST(D.FIM- D.INICIO AS INTEGER), CAST(D.FIM- D.INICIO AS INTEGER) FROM D"},
      {"weekday", "WHERE UDF_WEEKDAY(D.DATA) = 1", "WHERE CAST(TO_CHAR(D.DATA, 'D') AS INTEGER)-1 = 1",
       "WHERE CAST(TO_CHAR(D.DATA, 'D') AS INTEGER)-1 = 1"},
      {"a literal argument is rewritten first, then cast", "UDF_DAYSBETWEEN('01/31/2020', D.X)",
       "CAST(CAST('31/01/2020' AS DATE)- D.X AS INTEGER)", "CAST(CAST('2020-1-31' AS DATE)- D.X AS INTEGER)"},
      {"a call is cut at its first parenthesis", "UDF_DAYSBETWEEN(COALESCE(D.A, D.B), D.C)",
       "CAST(COALESCED.A- D.B AS INTEGER), D.C)", "CAST(COALESCED.A- D.B AS INTEGER), D.C)"},
      {"a call without closing parenthesis ends the pass", "UDF_WEEKDAY(D", "UDF_WEEKDAY(D", "UDF_WEEKDAY(D"},
  };
  // Every case runs on all three dialects, so one table pins both the rewrites and the Firebird
  // identity.
  for (const Caso& c : casos) {
    EXPECT_EQ(AjustaDatas(c.entrada, Ora), c.ora) << c.nome << " on Ora";
    EXPECT_EQ(AjustaDatas(c.entrada, PG), c.pg) << c.nome << " on PG";
    EXPECT_EQ(AjustaDatas(c.entrada, FB), c.entrada) << c.nome << " on FB";
  }
}

// The byte already in the statement comes out untouched, while the date literal beside it is still
// converted.
TEST(AjustaDatas, TheMarkIsNoTextOfTheStatement) {
  // A statement that already holds the placeholder byte keeps it.
  const std::string s = "'\xFD' = '01/31/2020'";
  EXPECT_EQ(AjustaDatas(s, Ora), "'\xFD' = '31/01/2020'");
}

// DATEDIFF is wrapped in ABS, and the Fracionaria form also casts the result AS DOUBLE PRECISION.
// A literal argument becomes CAST('2020-01-31' AS DATE), zero-padded, unlike the PostgreSQL form
// of AjustaDatas.
TEST(AjustaDateDiff, PlainAndFractionalForms) {
  EXPECT_EQ(AjustaDateDiff("SELECT DATEDIFF(DAY, D.FIM, '01/31/2020') FROM D", FormaDateDiff::Simples),
            "SELECT ABS(DATEDIFF(DAY, D.FIM, CAST('2020-01-31' AS DATE))) FROM D");
  EXPECT_EQ(AjustaDateDiff("SELECT DATEDIFF(DAY, D.FIM, D.INICIO) FROM D", FormaDateDiff::Fracionaria),
            "SELECT CAST(ABS(DATEDIFF(DAY, D.FIM, D.INICIO)) AS DOUBLE PRECISION) FROM D");
  // The call's end is found past nested parentheses, so COALESCE(A, B) stays whole inside ABS.
  EXPECT_EQ(AjustaDateDiff("DATEDIFF(DAY, COALESCE(A, B), C) + 1", FormaDateDiff::Simples),
            "ABS(DATEDIFF(DAY, COALESCE(A, B), C)) + 1");
  // With no closing parenthesis, the statement still gets ABS( in front and a ) at the end.
  EXPECT_EQ(AjustaDateDiff("DATEDIFF(DAY, A, B", FormaDateDiff::Simples), "ABS(DATEDIFF(DAY, A, B)");
  // Lower-case datediff is not matched, so the text is unchanged.
  EXPECT_EQ(AjustaDateDiff("datediff(day, A, B)", FormaDateDiff::Simples), "datediff(day, A, B)");
}

}  // namespace
}  // namespace norva::db::traducao
