// Every statement the system sends, translated for PostgreSQL and Firebird,
// run on the real servers against the sample ERP schema.
#include "db/TIQuery.h"
#include "tests/db/Backends.h"
#include "tests/support/TempHome.h"
#include "tests/translate/SistemaStatements.h"
#include "tools/erp-sample/AmostraERP.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norva::testes {
namespace {

using norva::testing::Backend;
using norva::testing::BaseDeTeste;

// Each test gets a fresh fixture. Its constructor configures and connects a database from the
// backend parameter, then creates the sample ERP schema and loads data for the driver's kind
// before any statement under test runs.
class SistemaServidoresTest : public norva::testing::TempHomeTest,
                              public ::testing::WithParamInterface<const Backend*> {
 protected:
  SistemaServidoresTest() : base_(*GetParam()) {
    base_.configura(banco_);
    banco_.SetConnected(true);
    // Any driver id other than "PG" loads the Firebird form of the sample.
    const auto tipo = GetParam()->driver == "PG" ? amostra::Banco::PostgreSQL : amostra::Banco::Firebird;
    for (const auto& c : amostra::comandosEsquema(tipo, {})) executa(c);
    for (const auto& c : amostra::comandosDados(tipo, {}, 12)) executa(c);
  }

  void executa(const std::string& texto) {
    db::TTIQuery q;
    q.SetDatabase(&banco_);
    q.SQL().SetText(texto);
    // A text counts as a query when its upper-cased form starts with SELECT at position 0. It is
    // opened and read to Eof so every row is fetched, and anything else goes through ExecSQL.
    if (base::asciiUpper(texto).rfind("SELECT", 0) == 0) {
      q.Open();
      for (; !q.Eof(); q.Next()) {
      }
    } else {
      q.ExecSQL();
    }
    // CommitRetaining after each statement keeps its changes visible to the statements that
    // follow.
    banco_.CommitRetaining();
  }

  // The statements sent to this kind: the schema changes first, as a
  // connection would make them before the flows run.
  std::vector<StatementSistema> doTipo(const ValoresSistema& v) const {
    std::vector<StatementSistema> out;
    for (auto& s : statementsDoSistema(v)) {
      if (std::find(s.tipos.begin(), s.tipos.end(), db::tipoDoDriverId(GetParam()->driver)) != s.tipos.end())
        out.push_back(s);
    }
    // stable_partition moves every "schema: add" statement to the front and keeps the original
    // order inside both groups, so the added columns exist before any flow statement uses them.
    std::stable_partition(out.begin(), out.end(),
                          [](const StatementSistema& s) { return s.nome.rfind("schema: add", 0) == 0; });
    return out;
  }

  BaseDeTeste base_;
  db::TTIDatabase banco_;
};

TEST_P(SistemaServidoresTest, EveryStatementRuns) {
  for (const auto& s : doTipo({})) {
    EXPECT_NO_THROW(executa(s.texto)) << s.nome << "\n" << s.texto;
  }
}

TEST_P(SistemaServidoresTest, QuotedValuesReachTheDatabaseAsGiven) {
  ValoresSistema v;
  v.mensagem = "Rejeição: DESCENDING udf_len(x) = '' CURRENT_DATE POSITION(a IN b) ) AS y C.* 01/31/2020 | fim";
  // The key holds a quote, so its doubling by sqlQuote is exercised, and the value read back must
  // match it exactly.
  v.chaveLog = "K' = ''";
  for (const auto& s : doTipo(v)) {
    EXPECT_NO_THROW(executa(s.texto)) << s.nome << "\n" << s.texto;
  }
  db::TTIQuery q;
  q.SetDatabase(&banco_);
  q.SQL().Add("SELECT CHAVE, DESCRICAO FROM LOG_INTEGRACAO");
  q.Open();
  // ASSERT stops the test here if no log row exists, before any field is read.
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("CHAVE").AsString(), v.chaveLog);
  EXPECT_EQ(q.FieldByName("DESCRICAO").AsString(), v.mensagem);
}

std::string nomeDoBackend(const ::testing::TestParamInfo<const Backend*>& i) { return i.param->nome; }

#if defined(NORVA_TESTA_POSTGRES)
INSTANTIATE_TEST_SUITE_P(PostgreSQL, SistemaServidoresTest, ::testing::Values(&norva::testing::backendPG()),
                         nomeDoBackend);
#endif
#if defined(NORVA_TESTA_FIREBIRD)
INSTANTIATE_TEST_SUITE_P(Firebird, SistemaServidoresTest, ::testing::Values(&norva::testing::backendFBServidor()),
                         nomeDoBackend);
#endif

}  // namespace
}  // namespace norva::testes
