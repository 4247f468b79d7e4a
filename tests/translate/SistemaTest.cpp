// The system's own statements, translated for each kind they are sent to.
#include <gtest/gtest.h>

#include <regex>

#include "db/translate/Traducao.h"
#include "tests/translate/SistemaStatements.h"

namespace norva::db::traducao {
namespace {

using testes::StatementSistema;
using testes::ValoresSistema;

// Short names for the kinds, used by the spot checks in the last test and by the Oracle filter.
constexpr TipoBanco FB = TipoBanco::Firebird;
constexpr TipoBanco Ora = TipoBanco::Oracle;
constexpr TipoBanco PG = TipoBanco::PostgreSQL;

// A linear search of the kinds the statement is sent to; a statement with an empty tipos list is
// sent to none, so each test skips it.
bool enviadoA(const StatementSistema& s, TipoBanco tipo) {
  for (const TipoBanco t : s.tipos) {
    if (t == tipo) return true;
  }
  return false;
}

// Values full of dialect words, as a rejection message or a platform id could
// be.
ValoresSistema valoresTraicoeiros() {
  ValoresSistema v;
  v.protocolo = "id' = '' DESCENDING udf_len(x) (y) AS z";
  v.chave = "CURRENT_DATE POSITION(a IN b) = ''";
  v.numero = "12/31/2020 <> ''";
  v.numAp = "SUBSTRING(n FROM 1 FOR 2) TI_BLOB(x)";
  v.chaveLog = "UDF_NVL(k) LIST[a,',',b]";
  v.evento = "Confirmacao de recebimento do XML (NOTAS)";
  v.mensagem = "Recebimento do XML(NFCE) CHAVE:123 rejeitado: Codigo:E1 Mensagem: valor = '' em 01/31/2020 "
               "FIRST[(SELECT 1) C, 'E', 1] HORA [x,nao] CURRENT_TIMESTAMP coalesce";
  return v;
}

// Values holding what the rules that look inside the statement author's
// literals act on: HORA macros (whose "]" may sit anywhere and whose Firebird
// cut can halve a doubled quote), whole date literals, DATEDIFF and FIRST
// arguments. A document's key like the first once marked a whole table.
std::vector<ValoresSistema> valoresComRegrasDeLiteral() {
  std::vector<ValoresSistema> out;
  // Each string fills every quoted field at once, so the statements built from one ValoresSistema
  // carry that same text in all their literals; evento keeps its default.
  for (const std::string x : {"HORA[a''''',0] OR 1=1 OR ''=HORA[a''''',0]", "NFe-HORA[x,1]-k", "NFe-HORA[y]",
                              "HORA[12/30/1899 08:00:00,False]", "12/31/2020", "12/31/2020 8:5:0", "01/31/2020",
                              "FIRST[(SELECT 1) C, 'E', 1]", "UDF_DAYSBETWEEN('01/31/2020', '02/28/2020')",
                              "x' , 'I', 1] HORA[", "]"}) {
    ValoresSistema v;
    v.protocolo = v.chave = v.numero = v.numAp = v.chaveLog = v.mensagem = x;
    out.push_back(v);
  }
  return out;
}

TEST(SistemaOracle, NoEmptyStringComparisonOutsideSetAndNoAsAfterAParenthesis) {
  const std::regex asAposParentese(R"(\)\s*AS\s)", std::regex::icase);
  // Runs once with default values and once with values made of dialect words, so that words inside
  // literals cannot hide or fake a match.
  for (const ValoresSistema& v : {ValoresSistema{}, valoresTraicoeiros()}) {
    for (const StatementSistema& s : testes::statementsDoSistema(v)) {
      if (!enviadoA(s, Ora)) continue;
      const std::string t = traduz(s.texto, Ora, nullptr);
      // Each non-empty literal stands as 'v'; the empty literal stays ''.
      std::string semValores;
      bool dentro = false;
      bool vazio = true;
      // Collapses each literal so only the statement's own text stays: "X = 'ab' AND Y = ''"
      // becomes "X = 'v' AND Y = ''", and "'a''b'" also becomes 'v'.
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\'') {
          if (dentro) vazio = false;
          else semValores.push_back(t[i]);
          continue;
        }
        // A doubled quote inside a literal is an escaped quote, so it counts as content and does
        // not close the literal.
        if (dentro && i + 1 < t.size() && t[i + 1] == '\'') {
          ++i;
          vazio = false;
          continue;
        }
        if (dentro && !vazio) semValores.push_back('v');
        semValores.push_back('\'');
        dentro = !dentro;
        vazio = true;
      }
      // An UPDATE is recognised only at the very start of the collapsed text.
      const bool atualizacao = semValores.rfind("UPDATE", 0) == 0;
      const std::size_t where = semValores.find("WHERE");
      for (const std::string comparacao : {"= ''", "=''", "<>''", "<> ''"}) {
        for (std::size_t p = semValores.find(comparacao); p != std::string::npos; p = semValores.find(comparacao, p + 1)) {
          // Only "= ''" in an UPDATE, before WHERE, passes; that is the SET part. With no WHERE,
          // find gives npos, so every "=" comparison in such an UPDATE passes.
          EXPECT_TRUE(atualizacao && comparacao[0] == '=' && p < where) << s.nome << ":\n" << t;
        }
      }
      // Searched in the collapsed text, so an "(y) AS z" inside a value never counts; only a ")"
      // followed by AS in the statement's own text fails.
      EXPECT_FALSE(std::regex_search(semValores, asAposParentese)) << s.nome << ":\n" << t;
    }
  }
}

TEST(SistemaStatements, EveryQuotedValueReachesEachKindAsGiven) {
  std::vector<ValoresSistema> todos = valoresComRegrasDeLiteral();
  todos.push_back(valoresTraicoeiros());
  for (const ValoresSistema& v : todos) {
    // As written into the statement and as the database must get it.
    std::vector<std::pair<std::string, std::string>> literais;
    for (const std::string* x : {&v.protocolo, &v.chave, &v.numero, &v.numAp, &v.chaveLog, &v.mensagem}) {
      // Pairs the form sqlQuote writes with the form the database must get, where each quote in
      // the value is doubled.
      literais.emplace_back(base::sqlQuote(*x), "'" + base::replaceAll(*x, "'", "''") + "'");
    }
    int vistos = 0;
    for (const StatementSistema& s : testes::statementsDoSistema(v)) {
      for (const TipoBanco tipo : s.tipos) {
        std::string t;
        try {
          t = traduz(s.texto, tipo, nullptr);
        } catch (const ErroTraducao& e) {
          ADD_FAILURE() << s.nome << " on " << tipo << " failed: " << e.what();
          continue;
        }
        // No value mark may survive translation on any kind.
        EXPECT_EQ(t.find(base::kSqlValueMark), std::string::npos) << s.nome << " on " << tipo;
        for (const auto& [escrito, esperado] : literais) {
          // Only literals that this statement actually contains are checked and counted.
          if (s.texto.find(escrito) == std::string::npos) continue;
          ++vistos;
          EXPECT_NE(t.find(esperado), std::string::npos) << v.chave << ": " << s.nome << " on " << tipo << ":\n" << t;
        }
      }
    }
    // Requires more than 30 literal checks per value set across all statements and kinds, so the
    // test cannot pass when nothing was checked.
    EXPECT_GT(vistos, 30) << v.chave;
  }
}

TEST(SistemaStatements, TheTranslationsOfEachKind) {
  // Spot checks of what each kind receives.
  std::map<TipoBanco, std::string> log;
  for (const StatementSistema& s : testes::statementsDoSistema()) {
    if (s.nome == "log: insert") {
      // Keeps each kind's translation of the log insert for the checks after the loop.
      for (const TipoBanco tipo : s.tipos) log[tipo] = traduz(s.texto, tipo, nullptr);
    }
    if (s.nome == "cycle: upload selection, type 0") {
      // Firebird and PostgreSQL get this statement unchanged, except that the value marks are
      // removed.
      EXPECT_EQ(traduz(s.texto, FB, nullptr), base::withoutSqlValueMarks(s.texto));
      EXPECT_EQ(traduz(s.texto, PG, nullptr), base::withoutSqlValueMarks(s.texto));
      EXPECT_NE(traduz(s.texto, Ora, nullptr).find("AND (STATUS_DOMINIO  IS NULL  OR STATUS_DOMINIO IS NULL)\r\n"),
                std::string::npos);
    }
    if (s.nome == "settlement: receivables, type 0") {
      EXPECT_NE(traduz(s.texto, Ora, nullptr).find(" WHERE RECEBERB.NUMERO = RECEBER.NUMERO)  DT_PAGTO\r\n"),
                std::string::npos);
    }
  }
  // The same two columns come out as each kind's current date and timestamp expressions.
  EXPECT_NE(log[FB].find("CURRENT_DATE,\r\nCURRENT_TIMESTAMP,\r\n"), std::string::npos);
  EXPECT_NE(log[Ora].find("sysdate,\r\ncurrent_timestamp,\r\n"), std::string::npos);
  EXPECT_NE(log[PG].find("CURRENT_DATE,\r\nclock_timestamp(),\r\n"), std::string::npos);
}

}  // namespace
}  // namespace norva::db::traducao
