/*
 * End-to-end tests of traduz, which applies the full set of passes for one database kind, and of
 * CacheTraducao, which stores results per text and kind. Each confere row gives one input and the
 * exact output for Firebird, Oracle and PostgreSQL. The three translations of a row share a fresh
 * catalogue stub, which answers the column lookups Oracle makes to expand a star. The rows show
 * line breaks normalised to CR LF with a final CR LF, quoted literals left out of the rewriting,
 * and ErroTraducao for a HORA macro whose flag is not a boolean.
 */
#include <gtest/gtest.h>

#include <map>

#include "db/translate/Traducao.h"

namespace norva::db::traducao {
namespace {

constexpr TipoBanco FB = TipoBanco::Firebird;
constexpr TipoBanco Ora = TipoBanco::Oracle;
constexpr TipoBanco PG = TipoBanco::PostgreSQL;

// Column source for star expansion: CLIENTE has ID and NOME and any other table has none.
// consultas counts every lookup, so the cache test can prove a repeated translation made no new
// lookup.
class CatalogoFixo : public Catalogo {
 public:
  std::vector<std::string> colunas(const std::string& tabela) override {
    ++consultas;
    if (tabela == "CLIENTE") return {"ID", "NOME"};
    return {};
  }
  int consultas = 0;
};

// fb, ora and pg hold the exact expected output for Firebird, Oracle and PostgreSQL respectively.
struct Caso {
  const char* nome;
  std::string entrada;
  std::string fb, ora, pg;
};

// A new CatalogoFixo per row means a lookup made for one row never affects another row.
void confere(const std::vector<Caso>& casos) {
  for (const Caso& c : casos) {
    CatalogoFixo catalogo;
    EXPECT_EQ(traduz(c.entrada, FB, &catalogo), c.fb) << c.nome << " on FB";
    EXPECT_EQ(traduz(c.entrada, Ora, &catalogo), c.ora) << c.nome << " on Ora";
    EXPECT_EQ(traduz(c.entrada, PG, &catalogo), c.pg) << c.nome << " on PG";
  }
}

// LF alone and CR alone both become CR LF, and a final CR LF is added. An empty statement stays
// empty for every kind.
TEST(Traducao, SummaryOfTheBaseDialect) {
  // Some rows pin counts and places: only the first two UDF_DAYNAME calls and the first UDF_NVL
  // call change. On Oracle, C.* becomes the catalogue's columns, AS before an alias goes, and = ''
  // becomes IS NULL except in an UPDATE's SET. The month-first date literal is reordered day-first
  // for Oracle and year-first without leading zeros for PostgreSQL. The FIRST macro with mark 'E'
  // wraps the whole select on Oracle and PostgreSQL.
  confere({
      {"nothing to translate: only the line breaks change", "SELECT A\nFROM B\rWHERE C = 1",
       "SELECT A\r\nFROM B\r\nWHERE C = 1\r\n", "SELECT A\r\nFROM B\r\nWHERE C = 1\r\n",
       "SELECT A\r\nFROM B\r\nWHERE C = 1\r\n"},
      {"empty statement", "", "", "", ""},
      {"descending", "SELECT DT FROM T ORDER BY DT DESCENDING", "SELECT DT FROM T ORDER BY DT DESC\r\n",
       "SELECT DT FROM T ORDER BY DT DESC\r\n", "SELECT DT FROM T ORDER BY DT DESC\r\n"},
      {"udf_len", "SELECT udf_len(NOME) FROM T", "SELECT char_length(NOME) FROM T\r\n",
       "SELECT length(NOME) FROM T\r\n", "SELECT char_length(NOME) FROM T\r\n"},
      {"extract", "SELECT UDF_YEAR(D) FROM T", "SELECT EXTRACT(YEAR FROM D) FROM T\r\n",
       "SELECT EXTRACT(YEAR FROM D) FROM T\r\n", "SELECT EXTRACT(YEAR FROM D) FROM T\r\n"},
      {"rounddec", "SELECT UDF_ROUNDDEC(V, 2) FROM T", "SELECT UDF_ROUNDDEC(V, 2) FROM T\r\n",
       "SELECT ROUND(V, 2) FROM T\r\n", "SELECT ROUND(V, 2) FROM T\r\n"},
      {"minutes between", "SELECT UDF_MINUTESBETWEEN(A,B) FROM T", "SELECT DATEDIFF(MINUTE, A,B) FROM T\r\n",
       "SELECT (extract(MINUTE FROM A - B )) FROM T\r\n", "SELECT (extract(MINUTE FROM A - B )) FROM T\r\n"},
      {"weekday", "SELECT UDF_WEEKDAY(D.DATA) FROM D", "SELECT EXTRACT(WEEKDAY FROM D.DATA) FROM D\r\n",
       "SELECT CAST(TO_CHAR(D.DATA, 'D') AS INTEGER)-1 FROM D\r\n",
       "SELECT CAST(TO_CHAR(D.DATA, 'D') AS INTEGER)-1 FROM D\r\n"},
      {"hour", "SELECT UDF_HOUR(D.HORA) FROM D", "SELECT EXTRACT(HOUR FROM D.HORA) FROM D\r\n",
       "SELECT (TO_CHAR((D.HORA),'HH24')) FROM D\r\n", "SELECT (TO_CHAR((D.HORA),'HH24')) FROM D\r\n"},
      {"three day names: the third stays", "SELECT UDF_DAYNAME(A), UDF_DAYNAME(B), UDF_DAYNAME(C) FROM T",
       "SELECT UDF_DAYNAME(A), UDF_DAYNAME(B), UDF_DAYNAME(C) FROM T\r\n",
       "SELECT (TO_CHAR((A),'DAY')), (TO_CHAR((B),'DAY')), UDF_DAYNAME(C) FROM T\r\n",
       "SELECT (TO_CHAR((A),'DAY')), (TO_CHAR((B),'DAY')), UDF_DAYNAME(C) FROM T\r\n"},
      {"nvl, first call only", "SELECT UDF_NVL(SUM(V)), UDF_NVL(W) FROM T",
       "SELECT UDF_NVL(SUM(V)), UDF_NVL(W) FROM T\r\n", "SELECT NVL(SUM(V),0), UDF_NVL(W) FROM T\r\n",
       "SELECT COALESCE(SUM(V),0), UDF_NVL(W) FROM T\r\n"},
      {"udf_copy", "SELECT udf_copy(A, 1, 2) FROM T", "SELECT udf_copy(A, 1, 2) FROM T\r\n",
       "SELECT substr(A, 1, 2) FROM T\r\n", "SELECT SUBSTRING(A, 1, 2) FROM T\r\n"},
      {"current date and time", "SELECT CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP FROM T",
       "SELECT CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP FROM T\r\n",
       "SELECT sysdate, current_timestamp, current_timestamp FROM T\r\n",
       "SELECT CURRENT_DATE, CURRENT_TIME, clock_timestamp() FROM T\r\n"},
      {"char_length and coalesce", "SELECT CHAR_LENGTH(A), COALESCE(B, 0) FROM T",
       "SELECT CHAR_LENGTH(A), COALESCE(B, 0) FROM T\r\n", "SELECT length(A), nvl(B, 0) FROM T\r\n",
       "SELECT CHAR_LENGTH(A), COALESCE(B, 0) FROM T\r\n"},
      {"ascii_char", "SELECT ASCII_CHAR(65) FROM T", "SELECT ASCII_CHAR(65) FROM T\r\n", "SELECT CHR(65) FROM T\r\n",
       "SELECT CHR(65) FROM T\r\n"},
      {"substring", "SELECT SUBSTRING(NOME FROM 1 FOR 10) FROM T", "SELECT SUBSTRING(NOME FROM 1 FOR 10) FROM T\r\n",
       "SELECT SUBSTR(NOME,1,10) FROM T\r\n", "SELECT SUBSTR(NOME,1,10) FROM T\r\n"},
      {"position", "SELECT A FROM T WHERE POSITION('A' IN NOME) = 0",
       "SELECT A FROM T WHERE POSITION('A' IN NOME) = 0\r\n", "SELECT A FROM T WHERE INSTR(NOME,'A') = 0\r\n",
       "SELECT A FROM T WHERE POSITION('A' IN NOME) = 0\r\n"},
      {"position, comma form", "SELECT POSITION('A', NOME) FROM T", "SELECT POSITION('A', NOME) FROM T\r\n",
       "SELECT INSTR( NOME,'A') FROM T\r\n", "SELECT POSITION('A' IN  NOME) FROM T\r\n"},
      {"day differences on every kind", "SELECT UDF_DAYSBETWEEN(D.FIM, '01/31/2020') FROM D",
       "SELECT ABS(DATEDIFF(DAY, D.FIM, CAST('2020-01-31' AS DATE))) FROM D\r\n",
       "SELECT CAST(D.FIM- CAST('31/01/2020' AS DATE) AS INTEGER) FROM D\r\n",
       "SELECT CAST(D.FIM- CAST('2020-1-31' AS DATE) AS INTEGER) FROM D\r\n"},
      {"both day differences on Firebird", "SELECT UDF_DAYSBETWEEN(A, B), UDF_DAYSPAN(C, D) FROM T",
       "SELECT ABS(CAST(ABS(DATEDIFF(DAY, A, B)) AS DOUBLE PRECISION)), "
       "CAST(ABS(DATEDIFF(DAY, C, D)) AS DOUBLE PRECISION) FROM T\r\n",
       "SELECT CAST(A- B AS INTEGER), CAST(C- D AS INTEGER) FROM T\r\n",
       "SELECT CAST(A- B AS INTEGER), CAST(C- D AS INTEGER) FROM T\r\n"},
      {"date literal", "SELECT A FROM D WHERE D.DATA = '01/31/2020'", "SELECT A FROM D WHERE D.DATA = '01/31/2020'\r\n",
       "SELECT A FROM D WHERE D.DATA = '31/01/2020'\r\n", "SELECT A FROM D WHERE D.DATA = '2020-1-31'\r\n"},
      {"a HORA literal, then the date rules", "SELECT A FROM T WHERE H = 'HORA[12/30/1899 08:00:00,False]'",
       "SELECT A FROM T WHERE H = '08:00:00'\r\n", "SELECT A FROM T WHERE H = '30/12/1899 8:0:0'\r\n",
       "SELECT A FROM T WHERE H = '1899-12-30 8:0:0'\r\n"},
      {"first, outer mark", "FIRST[(SELECT NOME FROM CLIENTE ORDER BY NOME) C, 'E', 1]",
       "SELECT FIRST 1  NOME FROM CLIENTE ORDER BY NOME\r\n",
       "SELECT * FROM (SELECT NOME FROM CLIENTE ORDER BY NOME) WHERE ROWNUM <= 1\r\n",
       "SELECT * FROM (SELECT NOME FROM CLIENTE ORDER BY NOME LIMIT 1) C\r\n"},
      {"list", "SELECT LIST[P.NOME, ',', P.NOME] FROM P", "SELECT LIST(P.NOME, ',') FROM P\r\n",
       "SELECT REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E,P.NOME,',').EXTRACT('//text()') ORDER BY  "
       "P.NOME).GETCLOBVAL() ,'([^,]+)(,\\1)*(,|$)', '\\1\\3') ,'(,,)','')  FROM P\r\n",
       "SELECT STRING_AGG(P.NOME, ',') FROM P\r\n"},
      {"blob", "SELECT TI_BLOB(P.OBS) FROM P", "SELECT P.OBS FROM P\r\n", "SELECT dbms_lob.substr(P.OBS)  FROM P\r\n",
       "SELECT P.OBS FROM P\r\n"},
      {"empty strings, aliases and stars on Oracle",
       "SELECT DISTINCT C.*, (SELECT MAX(X) FROM Y) AS M FROM CLIENTE C WHERE C.OBS = ''",
       "SELECT DISTINCT C.*, (SELECT MAX(X) FROM Y) AS M FROM CLIENTE C WHERE C.OBS = ''\r\n",
       "SELECT DISTINCT C.ID, C.NOME , (SELECT MAX(X) FROM Y)  M FROM CLIENTE C WHERE C.OBS  IS NULL \r\n",
       "SELECT DISTINCT C.*, (SELECT MAX(X) FROM Y) AS M FROM CLIENTE C WHERE C.OBS = ''\r\n"},
      {"update on Oracle keeps its SET", "UPDATE T SET A = '' WHERE B = ''", "UPDATE T SET A = '' WHERE B = ''\r\n",
       "UPDATE T SET A = '' WHERE B  IS NULL \r\n", "UPDATE T SET A = '' WHERE B = ''\r\n"},
  });
}

TEST(Traducao, AHoraFlagThatIsNoBooleanFails) {
  // The bare macro and the form inside a literal both fail when the flag is not a boolean. These
  // calls pass no catalogue at all.
  EXPECT_THROW(traduz("SELECT HORA[D.H, False] FROM T", FB, nullptr), ErroTraducao);
  EXPECT_THROW(traduz("SELECT 'HORA[D.H,sim]' FROM T", PG, nullptr), ErroTraducao);
}

TEST(Traducao, ValuesQuotedIntoAStatementReachTheDatabaseAsGiven) {
  // Every word of the dialect, as a value the system could quote in (a
  // rejection message, a key, a protocol). All but the HORA macro itself,
  // whose rule acts inside literals too (see the HORA rows of MacrosTest).
  const std::string valor =
      "rejeitado: DESCENDING udf_len(x) UDF_NVL(y) CURRENT_DATE CURRENT_TIMESTAMP coalesce A = '''' B <> '''' "
      "POSITION(a IN b) SUBSTRING(c FROM 1 FOR 2) (x) AS y TI_BLOB(z) dbms_lob.substr(z) LIST[a,'','',b] "
      "FIRST[(SELECT 1) C, ''E'', 1] WEEK_NUMBER[d] HORA [x,nada] @@@@@@@@ DATEDIFF(DAY, ''01/31/2020'') "
      "C.* UDF_DAYSBETWEEN(a, b) UDF_WEEKDAY(d) ASCII_CHAR(1) #POSITION# \xC3\xA9\n fim";
  // valor already doubles each quote it holds, so wrapping it in single quotes gives one
  // well-formed literal. It also holds a bare LF, so finding it unchanged shows that line breaks
  // inside a literal escape the CR LF normalisation.
  const std::string literal = "'" + valor + "'";
  const std::vector<std::string> statements{
      "INSERT INTO LOG_INTEGRACAO (CHAVE, DESCRICAO, DATA) VALUES ('k', " + literal + ", CURRENT_DATE)",
      "UPDATE NOTA_XML_01 SET PROTOCOLO_DOMINIO = " + literal + " WHERE CHAVE = " + literal,
      "SELECT DISTINCT C.* FROM CLIENTE C WHERE C.OBS = " + literal + " AND C.X = ''",
  };
  for (const std::string& s : statements) {
    // Every kind, with a fresh catalogue each time, since the Oracle statement with C.* makes a
    // lookup.
    for (const TipoBanco tipo : kTiposBanco) {
      CatalogoFixo catalogo;
      const std::string t = traduz(s, tipo, &catalogo);
      EXPECT_NE(t.find(literal), std::string::npos) << tipo << ": " << t;
    }
  }
  // The exact Oracle outputs show the rules still act right next to the literal. CURRENT_DATE
  // becomes sysdate, C.* is expanded and the unquoted = '' becomes IS NULL.
  CatalogoFixo catalogo;
  EXPECT_EQ(traduz(statements[0], Ora, &catalogo),
            "INSERT INTO LOG_INTEGRACAO (CHAVE, DESCRICAO, DATA) VALUES ('k', " + literal + ", sysdate)\r\n");
  EXPECT_EQ(traduz(statements[2], Ora, &catalogo),
            "SELECT DISTINCT C.ID, C.NOME  FROM CLIENTE C WHERE C.OBS = " + literal + " AND C.X  IS NULL \r\n");
}

// In the FIRST row the mark is 'I', and the output then puts the limit inside the select's own
// WHERE instead of wrapping it. The 'E' in STATUS = 'E' sits in a literal and does not count as
// the mark. The comment row shows a quote after -- opens no literal, so the later = '' and
// DESCENDING are still rewritten. An unterminated quote shields nothing after it.
TEST(Traducao, LiteralsNoLongerMisleadTheRulesAroundThem) {
  confere({
      {"a date inside a message is no date literal", "SELECT 'vence 01/31/2020' FROM T WHERE D = '01/31/2020'",
       "SELECT 'vence 01/31/2020' FROM T WHERE D = '01/31/2020'\r\n",
       "SELECT 'vence 01/31/2020' FROM T WHERE D = '31/01/2020'\r\n",
       "SELECT 'vence 01/31/2020' FROM T WHERE D = '2020-1-31'\r\n"},
      {"a status 'E' inside the select is not the kind mark of FIRST",
       "FIRST[(SELECT NOME FROM CLIENTE WHERE STATUS = 'E' ORDER BY NOME) C, 'I', 1]",
       "SELECT FIRST 1  NOME FROM CLIENTE WHERE STATUS = 'E' ORDER BY NOME\r\n",
       "SELECT NOME FROM CLIENTE WHERE ROWNUM <= 1 AND  STATUS = 'E' ORDER BY NOME\r\n",
       "SELECT NOME FROM CLIENTE  WHERE  STATUS = 'E' ORDER BY NOME LIMIT 1\r\n"},
      {"a parenthesis inside a literal does not close the call", "SELECT UDF_NVL(COALESCE(X, ')')) FROM T",
       "SELECT UDF_NVL(COALESCE(X, ')')) FROM T\r\n", "SELECT NVL(nvl(X, ')'),0) FROM T\r\n",
       "SELECT COALESCE(COALESCE(X, ')'),0) FROM T\r\n"},
      {"a quote inside a comment starts no literal", "SELECT A -- it's the key\nFROM T WHERE B = '' ORDER BY A DESCENDING",
       "SELECT A -- it's the key\r\nFROM T WHERE B = '' ORDER BY A DESC\r\n",
       "SELECT A -- it's the key\r\nFROM T WHERE B  IS NULL  ORDER BY A DESC\r\n",
       "SELECT A -- it's the key\r\nFROM T WHERE B = '' ORDER BY A DESC\r\n"},
      {"the separator of LIST is taken whole", "SELECT LIST[A, '''', A] FROM T", "SELECT LIST(A, '''') FROM T\r\n",
       "SELECT REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E,A,'''').EXTRACT('//text()') ORDER BY  A)"
       ".GETCLOBVAL() ,'([^'']+)(''\\1)*(''|$)', '\\1\\3') ,'('''')','')  FROM T\r\n",
       "SELECT STRING_AGG(A, '''') FROM T\r\n"},
      {"an unterminated quote leaves the rest to the rules", "SELECT 'abc FROM T ORDER BY A DESCENDING",
       "SELECT 'abc FROM T ORDER BY A DESC\r\n", "SELECT 'abc FROM T ORDER BY A DESC\r\n",
       "SELECT 'abc FROM T ORDER BY A DESC\r\n"},
      {"bytes that are no UTF-8 pass through", "SELECT '\xFE\xF5\xFF' FROM T WHERE X = \xFF\xFD",
       "SELECT '\xFE\xF5\xFF' FROM T WHERE X = \xFF\xFD\r\n", "SELECT '\xFE\xF5\xFF' FROM T WHERE X = \xFF\xFD\r\n",
       "SELECT '\xFE\xF5\xFF' FROM T WHERE X = \xFF\xFD\r\n"},
  });
}

// Registra records each table asked for. The alias X must be resolved to CLIENTE before the
// lookup, and the single column returned is written after "X." byte for byte.
TEST(Traducao, TheCatalogueIsAskedForTheRealTableName) {
  class Registra : public Catalogo {
   public:
    std::vector<std::string> colunas(const std::string& tabela) override {
      pedidas.push_back(tabela);
      return {"C\xFF"};  // a name with a byte no text holds comes back as it is
    }
    std::vector<std::string> pedidas;
  } catalogo;
  EXPECT_EQ(traduz("SELECT DISTINCT X.* FROM CLIENTE X WHERE 1 = 1", Ora, &catalogo),
            "SELECT DISTINCT X.C\xFF  FROM CLIENTE X WHERE 1 = 1\r\n");
  EXPECT_EQ(catalogo.pedidas, std::vector<std::string>{"CLIENTE"});
}

// The repeated call returns the same text while consultas stays at 1, so the cached result was
// reused. The last two calls differ only in a letter's case inside a literal, and each keeps its
// own text, so cache keys are compared exactly.
TEST(CacheTraducao, SameTextSameTranslationWithoutRunningThePassesAgain) {
  CatalogoFixo catalogo;
  CacheTraducao cache;
  const std::string sql = "SELECT DISTINCT C.* FROM CLIENTE C WHERE C.X = ''";
  const std::string primeira = cache.traduz(sql, Ora, &catalogo);
  EXPECT_EQ(cache.traduz(sql, Ora, &catalogo), primeira);
  EXPECT_EQ(catalogo.consultas, 1);
  EXPECT_EQ(cache.traduz("", Ora, &catalogo), "");
  EXPECT_EQ(cache.traduz("select 'A'", Ora, &catalogo), "select 'A'\r\n");
  EXPECT_EQ(cache.traduz("select 'a'", Ora, &catalogo), "select 'a'\r\n");
}

TEST(CacheTraducao, AFailedTranslationIsNotCached) {
  CacheTraducao cache;
  // A successful call first, so the cache is not empty when the failures follow.
  EXPECT_EQ(cache.traduz("SELECT 1 FROM T", FB, nullptr), "SELECT 1 FROM T\r\n");
  const std::string ruim = "SELECT HORA[D.H,talvez] FROM T";
  EXPECT_THROW(cache.traduz(ruim, FB, nullptr), ErroTraducao);
  // The second failure still throws, which shows the first left nothing cached for this text.
  EXPECT_THROW(cache.traduz(ruim, FB, nullptr), ErroTraducao);
}

}  // namespace
}  // namespace norva::db::traducao
