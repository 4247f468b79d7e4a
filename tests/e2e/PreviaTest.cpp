// `once --dry-run` over a real ERP database: what the next tick would do, with
// the database, the stand-in and the logs unchanged afterwards.
#include "tests/e2e/CicloFixture.h"

#include "db/EDatabaseError.h"
#include "erp/TDM.h"
#include "service/ComandoPrevia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace norva::testing {
namespace {

using ::testing::HasSubstr;

class PreviaTest : public CicloTest {};

TEST_P(PreviaTest, TellsWhatTheTickWouldDoAndChangesNothing) {
  criaEsquema();
  executa({"ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR(1)",
           "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
           "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR(1)",
           "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
           "INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('C1', 'Cliente', '98.765')",
           "INSERT INTO NOTA_01 (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN) VALUES ('3', '1', 'K3', '3', 'C1', 'V')",
           "INSERT INTO RECEBER_01 (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, VAL_DEV, "
           "DT_VENCTO) VALUES ('3/1', '3', 'C1', 'N', 10, 0, 10, 0, 0, DATE '2024-03-05')",
           "INSERT INTO RECEBERB_01 (NUMERO, DT_PAGTO, VALOR) VALUES ('3/1', DATE '2024-03-06', 10)"});
  insere({{"K1", "0", xml("1", "1"), "", "", "", ""},
          {"K2", "0", xml("2", "1"), "", "", "I", "L-2"},
          {"K3", "0", xml("3", "1"), "", "", "S", "L-3"},
          {"K4", "1", xml("4", "1"), "", "", "", ""}});
  const auto documentos = estadoDocumentos();
  const auto receber = consulta("SELECT NUMERO, STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM RECEBER_01");
  const auto linhas = linhasLog();

  std::ostringstream out, err;
  ASSERT_EQ(service::executaPrevia(true, out, err), 0) << err.str();
  const std::string s = out.str();
  EXPECT_THAT(s, HasSubstr("0 NOTAS SAIDA\n  batches it would ask about: 1\n    document K2 (batch L-2)\n"));
  EXPECT_THAT(s, HasSubstr("settlement documents it would send (for documents confirmed now): 1\n"
                           "    receivable 3/1 as 3_1.xml\n"
                           "      <?xml version=\"1.0\" encoding=\"UTF-8\"?><Baixas><infBaixas versao=\"1.00\"><parcela>"
                           "<cnpj>12345678000195</cnpj><tipo>2</tipo><modelo>55</modelo><serie>1</serie>"));
  EXPECT_THAT(s, HasSubstr("  documents it would upload: 1\n    K1\n1 NOTAS ENTRADA\n"));
  EXPECT_THAT(s, HasSubstr("1 NOTAS ENTRADA\n  batches it would ask about: 0\n"));
  EXPECT_THAT(s, HasSubstr("  documents it would upload: 1\n    K4\n2 CTE\n"));

  EXPECT_EQ(estadoDocumentos(), documentos);
  EXPECT_EQ(consulta("SELECT NUMERO, STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM RECEBER_01"), receber);
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM LOG_INTEGRACAO"), (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(linhasLog(), linhas);
  EXPECT_TRUE(plataforma().requests().empty());
}

TEST_P(PreviaTest, ItsTransactionRefusesWrites) {
  criaEsquema();
  erp::TDM dm;
  dm.TITransactionERP.Options().ReadOnly = true;
  dm.ConectaParaConsulta();
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  q.SQL().Add("UPDATE EMPRESA SET EMP_NOME = 'x'");
  EXPECT_THROW(q.ExecSQL(), db::EDatabaseError);
}

TEST_P(PreviaTest, BeforeTheFirstPassItSaysTheColumnsAreMissing) {
  executa(amostra::comandosEsquema(banco(), {}));
  std::ostringstream out, err;
  ASSERT_EQ(service::executaPrevia(false, out, err), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("the integration columns of NOTA_XML_01 are not there yet"));
  EXPECT_ANY_THROW(consulta("SELECT STATUS_DOMINIO FROM NOTA_XML_01"));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, PreviaTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
