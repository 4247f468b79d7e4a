// The system's own statements, translated for each kind they are sent to.
#include <gtest/gtest.h>

#include <regex>

#include "db/translate/Traducao.h"
#include "tests/translate/SistemaStatements.h"

namespace norva::db::traducao {
namespace {

using testes::StatementSistema;
using testes::ValoresSistema;

bool enviadoA(const StatementSistema& s, const std::string& tipo) {
  for (const std::string& t : s.tipos) {
    if (t == tipo) return true;
  }
  return false;
}

// Values full of dialect words, as a rejection message or a platform id could
// be. A HORA macro is not among them: its rule acts inside literals as well.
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

TEST(SistemaOracle, NoEmptyStringComparisonOutsideSetAndNoAsAfterAParenthesis) {
  const std::regex asAposParentese(R"(\)\s*AS\s)", std::regex::icase);
  for (const ValoresSistema& v : {ValoresSistema{}, valoresTraicoeiros()}) {
    for (const StatementSistema& s : testes::statementsDoSistema(v)) {
      if (!enviadoA(s, "Ora")) continue;
      const std::string t = traduz(s.texto, "Ora", nullptr);
      // Each non-empty literal stands as 'v'; the empty literal stays ''.
      std::string semValores;
      bool dentro = false;
      bool vazio = true;
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\'') {
          if (dentro) vazio = false;
          else semValores.push_back(t[i]);
          continue;
        }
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
      const bool atualizacao = semValores.rfind("UPDATE", 0) == 0;
      const std::size_t where = semValores.find("WHERE");
      for (const std::string comparacao : {"= ''", "=''", "<>''", "<> ''"}) {
        for (std::size_t p = semValores.find(comparacao); p != std::string::npos; p = semValores.find(comparacao, p + 1)) {
          EXPECT_TRUE(atualizacao && comparacao[0] == '=' && p < where) << s.nome << ":\n" << t;
        }
      }
      EXPECT_FALSE(std::regex_search(semValores, asAposParentese)) << s.nome << ":\n" << t;
    }
  }
}

TEST(SistemaStatements, EveryQuotedValueReachesEachKindAsGiven) {
  const ValoresSistema v = valoresTraicoeiros();
  const std::vector<std::string> literais{
      base::sqlQuote(v.protocolo), base::sqlQuote(v.chave),    base::sqlQuote(v.numero),
      base::sqlQuote(v.numAp),     base::sqlQuote(v.chaveLog), base::sqlQuote(v.mensagem)};
  int vistos = 0;
  for (const StatementSistema& s : testes::statementsDoSistema(v)) {
    for (const std::string& tipo : s.tipos) {
      const std::string t = traduz(s.texto, tipo, nullptr);
      for (const std::string& l : literais) {
        if (s.texto.find(l) == std::string::npos) continue;
        ++vistos;
        EXPECT_NE(t.find(l), std::string::npos) << s.nome << " on " << tipo << ":\n" << t;
      }
    }
  }
  EXPECT_GT(vistos, 30);
}

TEST(SistemaStatements, TheTranslationsOfEachKind) {
  // Spot checks of what each kind receives.
  std::map<std::string, std::string> log;
  for (const StatementSistema& s : testes::statementsDoSistema()) {
    if (s.nome == "log: insert") {
      for (const std::string& tipo : s.tipos) log[tipo] = traduz(s.texto, tipo, nullptr);
    }
    if (s.nome == "cycle: upload selection, type 0") {
      EXPECT_EQ(traduz(s.texto, "FB", nullptr), s.texto);
      EXPECT_EQ(traduz(s.texto, "PG", nullptr), s.texto);
      EXPECT_NE(traduz(s.texto, "Ora", nullptr).find("AND (STATUS_DOMINIO  IS NULL  OR STATUS_DOMINIO IS NULL)\r\n"),
                std::string::npos);
    }
    if (s.nome == "settlement: receivables, type 0") {
      EXPECT_NE(traduz(s.texto, "Ora", nullptr).find(" WHERE RECEBERB.NUMERO = RECEBER.NUMERO)  DT_PAGTO\r\n"),
                std::string::npos);
    }
  }
  EXPECT_NE(log["FB"].find("CURRENT_DATE,\r\nCURRENT_TIMESTAMP,\r\n"), std::string::npos);
  EXPECT_NE(log["Ora"].find("sysdate,\r\ncurrent_timestamp,\r\n"), std::string::npos);
  EXPECT_NE(log["PG"].find("CURRENT_DATE,\r\nclock_timestamp(),\r\n"), std::string::npos);
}

}  // namespace
}  // namespace norva::db::traducao
