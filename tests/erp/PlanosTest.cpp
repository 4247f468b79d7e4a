// The plans the servers choose for the service's statements on tables the
// size an ERP reaches (every document it ever issued stays there): with the
// indexes of the schema upgrade none of the tables the service searches is
// read whole. Read by EXPLAIN on PostgreSQL and by the prepared statement's
// plan on Firebird.
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "db/translate/Traducao.h"
#include "erp/TDM.h"
#include "flows/ComandosFluxos.h"
#include "service/ciclo/CicloIntegracao.h"
#include "service/comandos/ComandoStatus.h"
#include "tests/db/Backends.h"
#include "tests/support/TempHome.h"
#include "tools/erp-sample/AmostraERP.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace norva::erp {
namespace {

using norva::testing::Backend;
using norva::testing::BaseDeTeste;

// Documents in the tables: one of four types each, with an invoice, its
// title and the title's receipt or entry, all sent and confirmed long ago.
constexpr int kDocumentos = 20000;

struct Statement {
  std::string nome;
  std::vector<std::string> linhas;
};

// What every pass, flow and mark sends, and status's counts, from the
// builders they use.
std::vector<Statement> statementsDosPasses() {
  const std::string E = "01";
  const std::string chave = "77777777777777700017";
  std::vector<Statement> r;
  for (const std::string t : {"0", "1", "2", "3"}) {
    std::vector<std::string> envio{"SELECT XML, CHAVE", "FROM NOTA_XML_" + E};
    const auto condicoes = service::CondicoesEnvio(t);
    for (std::size_t i = 0; i < condicoes.size(); ++i) envio.push_back((i == 0 ? "WHERE " : "AND ") + condicoes[i]);
    r.push_back({"upload selection, type " + t, envio});
    r.push_back({"upload mark, type " + t, service::MarcaEnviado(E, t, "lote-1", chave)});
    r.push_back({"documents sent, type " + t, flows::SelecaoNotasEnviadas(E, t)});
    r.push_back({"document confirmed, type " + t, flows::AtualizaStatusNota(E, t, "S", chave)});
    if (t == "0" || t == "3") {
      r.push_back({"receivables sent, type " + t, flows::SelecaoReceberEnviados(E, t)});
      r.push_back({"receivables to settle, type " + t, flows::SelecaoEnvioReceber(E, t)});
    } else {
      r.push_back({"payables sent, type " + t, flows::SelecaoPagarEnviados(E, t)});
      r.push_back({"payables to settle, type " + t, flows::SelecaoEnvioPagar(E, t)});
    }
  }
  // status's counts, but the confirmed rows': counting most of the table,
  // reading it whole is the plan to choose.
  auto contagem = [](const std::string& tabela, const std::vector<std::string>& condicoes) {
    std::vector<std::string> l{"SELECT COUNT(*) AS N", "FROM " + tabela};
    for (std::size_t i = 0; i < condicoes.size(); ++i) l.push_back((i == 0 ? "WHERE " : "AND ") + condicoes[i]);
    return l;
  };
  const char* colunas[] = {"pending", "sent", "confirmed", "rejected", "stuck"};
  for (const std::string t : {"0", "1", "2", "3"}) {
    const auto condicoes = service::CondicoesContagemDocumentos(t);
    for (std::size_t i = 0; i < condicoes.size(); ++i) {
      if (i != 2) r.push_back({std::string("status: documents ") + colunas[i] + ", type " + t,
                               contagem("NOTA_XML_" + E, condicoes[i])});
    }
  }
  const auto titulos = service::CondicoesContagemTitulos();
  for (const char* tabela : {"RECEBER_", "PAGTO_"}) {
    for (std::size_t i = 0; i < titulos.size(); ++i) {
      if (i != 2) r.push_back({std::string("status: ") + tabela + " " + colunas[i], contagem(tabela + E, titulos[i])});
    }
  }
  r.push_back({"receivable confirmed", flows::AtualizaStatusReceber(E, "S", "V17/1")});
  r.push_back({"receivable marked", flows::MarcaReceberEnviado(E, "lote-1", "V17/1")});
  r.push_back({"payable confirmed", flows::AtualizaStatusPagar(E, "S", "VAP18")});
  r.push_back({"payable marked", flows::MarcaPagarEnviado(E, "lote-1", "VAP18")});
  return r;
}

std::string juntas(const std::vector<std::string>& linhas) {
  std::string s;
  for (const auto& l : linhas) s += l + "\r\n";
  return s;
}

// Firebird's plan of a statement, as the server prepares it.
std::string planoFirebird(const BaseDeTeste& base, const std::string& sql) {
  const std::string endereco =
      base.host().empty() ? base.banco() : base.host() + "/" + std::to_string(base.porta()) + ":" + base.banco();
  std::string dpb{static_cast<char>(isc_dpb_version1)};
  auto parametro = [&dpb](char nome, const std::string& valor) {
    dpb += nome;
    dpb += static_cast<char>(valor.size());
    dpb += valor;
  };
  parametro(isc_dpb_user_name, base.usuario());
  parametro(isc_dpb_password, base.senha());
  ISC_STATUS_ARRAY s{};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  isc_stmt_handle st = 0;
  auto falha = [&s](const char* onde) {
    char texto[512];
    const ISC_STATUS* v = s;
    std::string m = onde;
    while (fb_interpret(texto, sizeof texto, &v) != 0) m += std::string(": ") + texto;
    return std::runtime_error(m);
  };
  if (isc_attach_database(s, 0, endereco.c_str(), &db, static_cast<short>(dpb.size()), dpb.data()) != 0)
    throw falha("attach");
  struct Fecha {
    ISC_STATUS* s;
    isc_db_handle* db;
    isc_tr_handle* tr;
    isc_stmt_handle* st;
    ~Fecha() {
      if (*st != 0) isc_dsql_free_statement(s, st, DSQL_drop);
      if (*tr != 0) isc_rollback_transaction(s, tr);
      isc_detach_database(s, db);
    }
  } fecha{s, &db, &tr, &st};
  if (isc_start_transaction(s, &tr, 1, &db, 0, nullptr) != 0) throw falha("start");
  if (isc_dsql_allocate_statement(s, &db, &st) != 0) throw falha("allocate");
  if (isc_dsql_prepare(s, &tr, &st, 0, sql.c_str(), 3, nullptr) != 0) throw falha("prepare");
  const char pedido[] = {isc_info_sql_get_plan};
  std::vector<char> resposta(32000);
  if (isc_dsql_sql_info(s, &st, sizeof pedido, pedido, static_cast<short>(resposta.size()), resposta.data()) != 0)
    throw falha("plan");
  if (resposta[0] != isc_info_sql_get_plan)
    throw std::runtime_error("no plan: " + std::to_string(static_cast<int>(resposta[0])) + " for " + sql);
  const auto tamanho = static_cast<std::size_t>(isc_vax_integer(resposta.data() + 1, 2));
  return std::string(resposta.data() + 3, tamanho);
}

class PlanosTest : public norva::testing::TempHomeTest, public ::testing::WithParamInterface<const Backend*> {
 protected:
  PlanosTest() : base_(*GetParam()) {
    norva::testing::writeFile(home() / "Config.ini", "[Servico]\r\nEmpresa=_01\r\nIntervalo=1000\r\n");
    const bool pg = GetParam()->driver == "PG";
    norva::testing::writeFile(home() / "TI.ini", "[Banco]\r\nbanco=" + std::string(pg ? "Postgres" : "firebird") +
                                                     "\r\nservidor=" + base_.servidorTIIni() + "\r\nbase=" +
                                                     base_.banco() + "\r\nusuario=" + base_.usuario() +
                                                     "\r\nsenha=" + base_.senha() + "\r\n");
  }

  bool pg() const { return GetParam()->driver == "PG"; }

  // The sample's tables, the integration columns as the upgrade adds them,
  // and the rows of years of work.
  void criaBase() {
    const auto b = pg() ? amostra::Banco::PostgreSQL : amostra::Banco::Firebird;
    std::vector<std::string> c = amostra::comandosEsquema(b, {});
    for (const char* t : {"NOTA_XML_01", "RECEBER_01", "PAGTO_01"}) {
      c.push_back(std::string("ALTER TABLE ") + t + " ADD STATUS_DOMINIO VARCHAR(1)");
      c.push_back(std::string("ALTER TABLE ") + t + " ADD PROTOCOLO_DOMINIO VARCHAR(50)");
    }
    norva::testing::executaNaBase(base_, c);
    norva::testing::executaNaBase(base_, amostra::comandosVolume(b, {}, kDocumentos));
  }

  // The lines of the plan of `linhas` on the connection of `dm`.
  std::string plano(TDM& dm, const std::vector<std::string>& linhas) {
    const std::string sql = db::traducao::traduz(juntas(linhas), *dm.TIDatabase.Tipo(), nullptr);
    if (!pg()) return planoFirebird(base_, base::withoutSqlValueMarks(sql));
    db::TTIQuery q;
    q.SetDatabase(&dm.TIDatabase);
    q.SQL().SetText("EXPLAIN " + sql);
    q.Open();
    std::string r;
    for (; !q.Eof(); q.Next()) r += q.Fields(0).AsString() + "\n";
    return r;
  }

  BaseDeTeste base_;
};

TEST_P(PlanosTest, NoTableTheServiceSearchesIsReadWholeOnceTheUpgradeRan) {
  criaBase();
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
  // Plans over empty tables would prove nothing.
  for (const auto& [tabela, linhas] : std::vector<std::pair<std::string, int>>{
           {"NOTA_XML_01", kDocumentos}, {"RECEBER_01", kDocumentos / 2}, {"PAGTO1_01", kDocumentos / 2}}) {
    EXPECT_EQ(norva::testing::primeiroValor(dm.TIDatabase, "SELECT COUNT(*) FROM " + tabela), std::to_string(linhas));
  }
  if (pg()) {
    // What autovacuum would have done long before on tables of this size.
    for (const char* t : {"nota_xml_01", "nota_01", "nota_entra_01", "entidade_01", "receber_01", "receberb_01",
                          "pagto_01", "pagto1_01", "log_integracao"})
      norva::testing::executaComitado(dm.TIDatabase, std::string("ANALYZE ") + t);
  }
  // A whole read: PostgreSQL's sequential scan, Firebird's NATURAL, of the
  // tables the service's indexes are on (by name or by the statements' aliases).
  const std::regex inteira(
      pg() ? "Seq Scan on (nota_xml_01|nota_01|nota_entra_01|receber_01|receberb_01|pagto_01|pagto1_01|"
             "log_integracao)\\b"
           : "\\b(NOTA_XML(_01)?|NOTA(_01)?|NOTA_ENTRA(_01)?|RECEBER(_01)?|RECEBERB(_01)?|PAGTO(_01)?|PAGTO1(_01)?|"
             "P|LOG_INTEGRACAO) NATURAL");
  for (const auto& s : statementsDosPasses()) {
    const std::string p = plano(dm, s.linhas);
    EXPECT_FALSE(std::regex_search(p, inteira)) << s.nome << ":\n" << p;
  }
}

std::string nomeDoBackend(const ::testing::TestParamInfo<const Backend*>& i) { return i.param->nome; }

#if defined(NORVA_TESTA_POSTGRES)
INSTANTIATE_TEST_SUITE_P(PostgreSQL, PlanosTest, ::testing::Values(&norva::testing::backendPG()), nomeDoBackend);
#endif
#if defined(NORVA_TESTA_FIREBIRD)
INSTANTIATE_TEST_SUITE_P(Firebird, PlanosTest, ::testing::Values(&norva::testing::backendFBServidor()),
                         nomeDoBackend);
#endif

}  // namespace
}  // namespace norva::erp
