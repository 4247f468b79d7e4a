// What monitoring sees of real ticks: the counts in Logs/estado.json and
// Logs/norva_integra.prom after uploads, confirmations, a rejection and
// settlements on real ERP databases against the platform stand-in, and the
// health command's verdict on them.
#include "tests/e2e/CicloFixture.h"

#include "base/TextHelpers.h"
#include "base/Texto.h"
#include "service/comandos/ComandoHealth.h"
#include "tests/service/LeituraProm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace norva::testing {
namespace {

using Json = nlohmann::json;

// Fixture that runs real ticks through Timer1Timer and then reads back what the tick wrote to
// estado.json and the .prom file.
class MonitoramentoCicloTest : public CicloTest {
 protected:
  // The sample tables, the receivables' integration columns and a customer.
  void criaBase() {
    criaEsquema();
    // The integration columns are added up front for both RECEBER_01 and PAGTO_01, so the
    // settlement passes have columns to write.
    executa({"ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('C1', 'Cliente', '98.765.432/0001-10')"});
  }
  // An outgoing invoice with its document and one settled receivable.
  void notaComRecebivel(const std::string& chave, const std::string& numero) {
    insere({{chave, "0", xml(numero, "1"), "", "", "", ""}});
    executa({"INSERT INTO NOTA_01 (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN) VALUES (" + base::sqlQuote(numero) +
                 ", '1', " + base::sqlQuote(chave) + ", " + base::sqlQuote(numero) + ", 'C1', 'V1')",
             "INSERT INTO RECEBER_01 (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, VAL_DEV, "
             "DT_VENCTO) VALUES (" +
                 base::sqlQuote(numero + "/1") + ", " + base::sqlQuote(numero) +
                 ", 'C1', 'N', 10, 0, 10, 0, 0, DATE '2024-03-05')",
             "INSERT INTO RECEBERB_01 (NUMERO, DT_PAGTO, VALOR) VALUES (" + base::sqlQuote(numero + "/1") +
                 ", DATE '2024-03-10', 10)"});
  }

  // Reads the file again on every call, so it always reflects the most recent tick.
  Json estadoJson() { return Json::parse(readFile(home() / "Logs" / "estado.json")); }
  Exposicao metricas() {
    // A parse error is reported here, but the exposition is still returned so the per-series
    // checks can run and report too.
    Exposicao e = lePromText(readFile(home() / "Logs" / "norva_integra.prom"));
    EXPECT_EQ(e.erro, "");
    return e;
  }
  static std::string serie(const std::string& nome, const std::string& tipo) {
    // For example, serie("x", "0") gives x{company="01",type="0"}, the exact series text that
    // valor and tem are asked for.
    return nome + "{company=\"01\",type=\"" + tipo + "\"}";
  }
  // The health command's status and line, on the fixture's clock.
  std::pair<int, std::string> saude() {
    std::ostringstream out;
    const int status = service::executaHealth({}, out);
    return {status, out.str()};
  }
  // Of the tick's passes, the one of type code t.
  static Json passo(const Json& estado, const std::string& t) {
    for (const Json& p : estado["passes"]) {
      if (p["type"] == t) return p;
    }
    return Json();
  }
};

TEST_P(MonitoramentoCicloTest, CountsFollowTheRowsThroughUploadConfirmationRejectionAndSettlement) {
  criaBase();
  // K1 and R1 are type 0 with one settled receivable each. N1 is type 1 with no receivable.
  notaComRecebivel("K1", "1");
  notaComRecebivel("R1", "2");
  insere({{"N1", "1", xml("3", "2"), "", "", "", ""}});
  plataforma().setVerdict("R1.xml", "E77", "Nota denegada");

  // Tick 1: three documents go up.
  servico().Timer1Timer();
  Json e = estadoJson();
  EXPECT_EQ(e["cycle"], 1);
  // The 3 uploads are type 0's two plus type 1's one, as the next two lines check per pass.
  EXPECT_EQ(e["tick"], Json::parse(R"({"documents_sent":3,"documents_confirmed":0,"documents_rejected":0,
                                       "settlements_sent":0,"settlements_confirmed":0,"settlements_rejected":0})"));
  EXPECT_EQ(passo(e, "0")["documents_sent"], 2);
  EXPECT_EQ(passo(e, "1")["documents_sent"], 1);
  // Types 2 and 3 have no rows at all and still report ok with zero pending.
  for (const char* t : {"0", "1", "2", "3"}) {
    EXPECT_EQ(passo(e, t)["outcome"], "ok") << t;
    EXPECT_EQ(passo(e, t)["pending"], 0) << t;
  }

  // Tick 2: K1 and N1 confirmed, R1 rejected, K1's receivable sent.
  servico().Timer1Timer();
  e = estadoJson();
  EXPECT_EQ(e["tick"], Json::parse(R"({"documents_sent":0,"documents_confirmed":2,"documents_rejected":1,
                                       "settlements_sent":1,"settlements_confirmed":0,"settlements_rejected":0})"));

  // Tick 3: the settlement confirmed.
  servico().Timer1Timer();
  e = estadoJson();
  EXPECT_EQ(e["tick"]["settlements_confirmed"], 1);
  EXPECT_EQ(e["tick"]["documents_sent"], 0);

  // The counts agree with the rows.
  EXPECT_EQ(estadoDocumentos().at("K1/0").first, "S");
  EXPECT_EQ(estadoDocumentos().at("R1/0").first, "E");
  EXPECT_EQ(estadoDocumentos().at("N1/1").first, "S");
  EXPECT_EQ(consulta("SELECT NUMERO, STATUS_DOMINIO FROM RECEBER_01 ORDER BY NUMERO"),
            (std::vector<std::vector<std::string>>{{"1/1", "S"}, {"2/1", "<null>"}}));

  const Exposicao m = metricas();
  // These are totals across all three ticks: the 2 type 0 uploads split into 1 confirmed and 1
  // rejected. Series not listed here are not checked.
  const std::map<std::string, double> esperado{
      {serie("norva_integra_documents_uploaded_total", "0"), 2},
      {serie("norva_integra_documents_uploaded_total", "1"), 1},
      {serie("norva_integra_documents_confirmed_total", "0"), 1},
      {serie("norva_integra_documents_confirmed_total", "1"), 1},
      {serie("norva_integra_documents_rejected_total", "0"), 1},
      {serie("norva_integra_documents_rejected_total", "1"), 0},
      {serie("norva_integra_settlements_sent_total", "0"), 1},
      {serie("norva_integra_settlements_confirmed_total", "0"), 1},
      {serie("norva_integra_settlements_rejected_total", "0"), 0},
      {serie("norva_integra_passes_failed_total", "0"), 0},
      {serie("norva_integra_documents_pending", "0"), 0},
  };
  for (const auto& [s, v] : esperado) EXPECT_EQ(m.valor(s), v) << s;

  const auto [status, linha] = saude();
  EXPECT_EQ(status, service::kSaudeOk) << linha;
  // "0 s ago" holds because the fixture clock did not move after the last tick. The counts shown
  // are those of the last tick.
  EXPECT_THAT(linha, ::testing::StartsWith("NORVA-INTEGRA OK - last tick 0 s ago, 4 passes ok, 0 sent, 0 confirmed"));
}

TEST_P(MonitoramentoCicloTest, AFailedPassKeepsWhatItCommittedAndAnUnsentDocumentIsPending) {
  criaBase();
  insere({{"K2", "1", xml("5", "2"), "", "", "", ""}});
  servico().Timer1Timer();  // K2 goes up

  // Type 1: K2 is confirmed, then the upload of F1 gets an answer that cannot
  // be read and ends the pass. Type 3: P1's upload comes back without an id.
  insere({{"F1", "1", xml("6", "2"), "", "", "", ""}, {"P1", "3", xml("7", "1"), "", "", "", ""}});
  sandbox::Fault ilegivel;
  ilegivel.kind = sandbox::Fault::Kind::MalformedJson;
  plataforma().setFault(sandbox::Route::Upload, ilegivel, "F1.xml");
  sandbox::Fault semId;
  semId.kind = sandbox::Fault::Kind::BlankId;
  plataforma().setFault(sandbox::Route::Upload, semId, "P1.xml");
  servico().Timer1Timer();

  const Json e = estadoJson();
  const Json p1 = passo(e, "1");
  EXPECT_EQ(p1["outcome"], "failed");
  const auto erros = linhasLog("erro ao criar ciclo");
  ASSERT_EQ(erros.size(), 1u);
  // The failed pass records as its error the same text as the one "erro ao criar ciclo" line in
  // the operation log.
  EXPECT_EQ(p1["error"], erros[0]);
  EXPECT_EQ(p1["documents_confirmed"], 1) << "committed before the error";
  // A failed pass reports no pending count, while type 3 passes and counts the document that got
  // no id as pending.
  EXPECT_TRUE(p1["pending"].is_null());
  EXPECT_EQ(estadoDocumentos().at("K2/1").first, "S");
  const Json p3 = passo(e, "3");
  EXPECT_EQ(p3["outcome"], "ok");
  EXPECT_EQ(p3["documents_sent"], 0);
  EXPECT_EQ(p3["pending"], 1);

  const Exposicao m = metricas();
  EXPECT_EQ(m.valor(serie("norva_integra_passes_failed_total", "1")), 1);
  EXPECT_EQ(m.valor(serie("norva_integra_documents_confirmed_total", "1")), 1);
  EXPECT_EQ(m.valor(serie("norva_integra_documents_uploaded_total", "1")), 1);
  EXPECT_EQ(m.valor(serie("norva_integra_documents_pending", "3")), 1);
  // For the failed type the pending series is left out entirely, not written as zero.
  EXPECT_FALSE(m.tem(serie("norva_integra_documents_pending", "1")));

  const auto [status, linha] = saude();
  EXPECT_EQ(status, service::kSaudeAlerta) << linha;
  EXPECT_THAT(linha, ::testing::StartsWith("NORVA-INTEGRA WARNING - last tick 0 s ago, 1 of 4 passes failed, type 1: "
                                           "erro ao criar ciclo: "));
}

}  // namespace

// Each test runs once per backend listed.
INSTANTIATE_TEST_SUITE_P(ERP, MonitoramentoCicloTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
