// `requeue` over a real ERP database: only rows in "E" change, each with its
// log row and line, all or nothing, and only after a yes.
#include "tests/e2e/CicloFixture.h"

#include "service/ComandoRequeue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace norva::testing {
namespace {

using ::testing::HasSubstr;
using Estado = std::pair<std::string, std::string>;
using Linhas = std::vector<std::vector<std::string>>;

class RequeueTest : public CicloTest {
 protected:
  struct Saida {
    int status;
    std::string out, err;
  };
  Saida requeue(const std::vector<std::string>& args, const std::string& resposta = "") {
    std::istringstream in(resposta);
    std::ostringstream out, err;
    const int s = service::executaRequeue(args, in, out, err);
    return {s, out.str(), err.str()};
  }
  void prepara() {
    criaEsquema();
    executa({"ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)"});
    insere({{"D1", "0", xml("1", "1"), "", "", "E", "L1"},
            {"D1", "1", xml("1", "1"), "", "", "E", "L2"},  // same key, other type
            {"D2", "0", xml("2", "1"), "", "", "S", "L3"},
            {"D3", "1", xml("3", "1"), "", "", "E", "L4"},
            {"D4", "1", xml("4", "1"), "", "", "I", "L5"}});
    executa({"INSERT INTO RECEBER_01 (NUMERO, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('1/1', 'N', 'E', 'L6')",
             "INSERT INTO RECEBER_01 (NUMERO, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('1/2', 'N', 'S', 'L7')",
             "INSERT INTO PAGTO_01 (NUM_AP, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('AP1', 'N', 'E', 'L8')"});
  }
  std::map<std::string, Estado> titulos(const std::string& tabela, const std::string& chave) {
    std::map<std::string, Estado> m;
    for (const auto& l : consulta("SELECT " + chave + ", STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM " + tabela)) {
      m[l[0]] = {l[1], l[2]};
    }
    return m;
  }
};

TEST_P(RequeueTest, ClearsOnlyTheNamedRejectedRowsWithTheirLogRows) {
  prepara();
  const auto antes = estadoDocumentos();

  Saida s = requeue({"--chave", "D1", "--tipo", "0", "--yes"});
  ASSERT_EQ(s.status, 0) << s.err;
  auto docs = estadoDocumentos();
  EXPECT_EQ(docs.at("D1/0"), Estado("<null>", "<null>"));
  for (const char* k : {"D1/1", "D2/0", "D3/1", "D4/1"}) EXPECT_EQ(docs.at(k), antes.at(k)) << k;

  s = requeue({"--receber", "1/1", "--yes"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(titulos("RECEBER_01", "NUMERO").at("1/1"), Estado("<null>", "L6"));  // the status only
  s = requeue({"--receber", "1/2", "--yes"});  // confirmed: not rejected, nothing to do
  EXPECT_EQ(s.status, 0);
  EXPECT_THAT(s.out, HasSubstr("nothing to do"));
  EXPECT_EQ(titulos("RECEBER_01", "NUMERO").at("1/2"), Estado("S", "L7"));
  s = requeue({"--pagar", "AP1", "--yes"});
  EXPECT_EQ(titulos("PAGTO_01", "NUM_AP").at("AP1"), Estado("<null>", "L8"));

  s = requeue({"--rejected", "--tipo", "1", "--yes"});
  ASSERT_EQ(s.status, 0) << s.err;
  docs = estadoDocumentos();
  EXPECT_EQ(docs.at("D1/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("D3/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("D4/1"), Estado("I", "L5"));
  EXPECT_EQ(docs.at("D2/0"), Estado("S", "L3"));

  EXPECT_EQ(consulta("SELECT CHAVE, EVENTO, STATUS FROM LOG_INTEGRACAO ORDER BY CHAVE"),
            (Linhas{{"1/1", "Reenvio manual", "1"},
                    {"AP1", "Reenvio manual", "1"},
                    {"D1", "Reenvio manual", "1"},
                    {"D1", "Reenvio manual", "1"},
                    {"D3", "Reenvio manual", "1"}}));
  EXPECT_EQ(linhasLog("Rejeicao limpa para novo envio").size(), 5u);

  // The next pass uploads the document again.
  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("D1/0").first, "I");
}

TEST_P(RequeueTest, AsksFirstAndChangesNothingWithoutAYes) {
  prepara();
  const auto antes = estadoDocumentos();
  Saida s = requeue({"--rejected", "--tipo", "1"}, "n\n");
  EXPECT_EQ(s.status, 0);
  EXPECT_THAT(s.out, HasSubstr("NOTA_XML_01: document D1 (type 1, batch L2)"));
  EXPECT_THAT(s.out, HasSubstr("requeue 2 rows? [y/N]"));
  EXPECT_THAT(s.out, HasSubstr("nothing changed"));
  s = requeue({"--rejected", "--tipo", "1"}, "");  // no answer at all
  EXPECT_EQ(estadoDocumentos(), antes);
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM LOG_INTEGRACAO"), (Linhas{{"0"}}));

  s = requeue({"--rejected", "--tipo", "1"}, "yes\n");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(estadoDocumentos().at("D3/1").first, "<null>");
}

TEST_P(RequeueTest, BadRequestsAreRefusedBeforeAnythingIsRead) {
  criaEsquema();
  const std::vector<std::vector<std::string>> casos{
      {},
      {"--chave", "D1"},                        // no type
      {"--rejected"},                           // no type
      {"--receber", "1/1", "--tipo", "0"},      // a type where none is asked
      {"--chave", "D1", "--tipo", "7"},         // no such type
      {"--chave", "D1", "--pagar", "AP1", "--tipo", "0"},
      {"--receber"},
      {"--oops"},
  };
  for (const auto& c : casos) {
    const Saida s = requeue(c);
    EXPECT_EQ(s.status, 64) << ::testing::PrintToString(c);
    EXPECT_THAT(s.err, ::testing::StartsWith("norva-integra: requeue: "));
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, RequeueTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
