// The type codes held to the schema upgrade: a table a pass marks that the
// upgrade does not give both integration columns would fail the pass's first
// statement on every ERP that lacks them, pass after pass.
#include "erp/SqlERP.h"
#include "erp/Tabelas.h"
#include "flows/TabelasERP.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva::testing {
namespace {

using ::testing::UnorderedElementsAre;

TEST(TabelasERP, EveryTableAPassMarksGetsBothIntegrationColumnsFromTheUpgrade) {
  std::vector<const erp::TabelaERP*> marcadas{&erp::tabelas::kNotaXml};
  for (const flows::TipoDocumento& tipo : flows::TiposDocumento()) marcadas.push_back(tipo.titulos->tabela);
  for (const erp::TabelaERP* tabela : marcadas) {
    std::vector<std::string> colunas;
    for (const erp::ColunaIntegracao& c : erp::colunasIntegracao(*tabela)) colunas.push_back(c.coluna);
    EXPECT_THAT(colunas, UnorderedElementsAre("STATUS_DOMINIO", "PROTOCOLO_DOMINIO")) << tabela->prefixo();
  }
}

}  // namespace
}  // namespace norva::testing
