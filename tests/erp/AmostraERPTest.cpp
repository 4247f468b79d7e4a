#include "tools/erp-sample/AmostraERP.h"

#include "erp/LeTagXML.h"

#include <gtest/gtest.h>

namespace norva::amostra {
namespace {

TEST(AmostraERP, DocumentXmlCarriesNumberAndSeries) {
  const std::string xml = xmlNFe(std::string(44, '3'), 1234, 2, "12345678000195", 10.5);
  EXPECT_EQ(erp::LeTagXML(xml, "<nNF", ""), "1234");
  EXPECT_EQ(erp::LeTagXML(xml, "<serie", ""), "2");
}

TEST(AmostraERP, SchemaLeavesTheIntegrationColumnsToTheService) {
  for (Banco b : {Banco::Firebird, Banco::PostgreSQL}) {
    const auto esquema = comandosEsquema(b, Opcoes{});
    ASSERT_EQ(esquema.size(), 10u);
    for (const auto& c : esquema) {
      EXPECT_EQ(c.find("STATUS_DOMINIO"), std::string::npos) << c;
      EXPECT_EQ(c.find("PROTOCOLO_DOMINIO"), std::string::npos) << c;
    }
  }
  Opcoes semFinanceiro;
  semFinanceiro.comFinanceiro = false;
  semFinanceiro.tabelasCompartilhadas = false;
  semFinanceiro.empresa = "7";
  const auto esquema = comandosEsquema(Banco::PostgreSQL, semFinanceiro);
  ASSERT_EQ(esquema.size(), 4u);
  EXPECT_EQ(esquema[0].rfind("CREATE TABLE NOTA_XML_7 (", 0), 0u);
}

TEST(AmostraERP, DataIsDeterministicAndCoversEveryCase) {
  const auto a = comandosDados(Banco::PostgreSQL, Opcoes{}, 40, 7);
  EXPECT_EQ(a, comandosDados(Banco::PostgreSQL, Opcoes{}, 40, 7));
  auto conta = [&](const std::string& trecho) {
    int n = 0;
    for (const auto& c : a) n += c.find(trecho) != std::string::npos;
    return n;
  };
  EXPECT_EQ(conta("INSERT INTO NOTA_XML_01 "), 40);
  for (const char* tipo : {"'0', '<?xml", "'1', '<?xml", "'2', '<?xml", "'3', '<?xml"}) EXPECT_EQ(conta(tipo), 10) << tipo;
  EXPECT_GT(conta("'G', 'AP"), 0);                 // "G" payables
  EXPECT_GT(conta("INSERT INTO RECEBERB_01 "), 0);  // settled receivables
  EXPECT_GT(conta(", 'S', NULL, DATE"), 0);         // BAIXADO = 'S'
  EXPECT_EQ(conta("INSERT INTO EMPRESA "), 1);
}

}  // namespace
}  // namespace norva::amostra
