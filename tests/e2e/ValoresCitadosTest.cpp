// Values from outside (a document's key, a platform's batch id) reach the
// ERP's tables as they are, whatever dialect words, macros or dates they hold.
#include "tests/e2e/CicloFixture.h"

#include <gtest/gtest.h>

namespace norva::testing {
namespace {

using Estado = std::pair<std::string, std::string>;

// The batch whose document has this number (the upload's file name is the
// key with its path separators replaced).
std::string idDoLote(const sandbox::PlatformSandbox& p, int numero) {
  for (const auto& b : p.batches()) {
    if (b.content.find("<nNF>" + std::to_string(numero) + "</nNF>") != std::string::npos) return b.id;
  }
  return "<not sent>";
}

TEST_P(CicloTest, AKeyHoldingAMacroOrADateMarksItsOwnRowAndNoOther) {
  criaEsquema();
  // The first key once turned the mark into "WHERE CHAVE = '' OR 1=1 OR
  // CHAVE=''" on Firebird; the HORA keys with a true or no flag were
  // rewritten (never found again) or ended every pass on PostgreSQL; a key
  // that is a date became a date.
  const std::vector<std::pair<std::string, std::string>> chaves{
      {"HORA[a''''',0] OR 1=1 OR ''=HORA[a''''',0]", "1"},
      {"NFe-HORA[x,1]-k", "0"},
      {"NFe-HORA[y]", "0"},
      {"12/31/2020", "2"},
      {"x' , 'I', 1] FIRST[", "3"},
  };
  std::vector<Documento> docs;
  int n = 0;
  for (const auto& [chave, tipo] : chaves) docs.push_back({chave, tipo, xml(std::to_string(++n), "1"), "", "", "", ""});
  // Rows the marks must not reach: a document with no XML of every type.
  for (const std::string t : {"0", "1", "2", "3"}) docs.push_back({"VAZIO" + t, t, "", "", "", "", ""});
  insere(docs);

  servico().Timer1Timer();

  ASSERT_EQ(plataforma().batches().size(), chaves.size());
  auto estado = estadoDocumentos();
  n = 0;
  for (const auto& [chave, tipo] : chaves) {
    EXPECT_EQ(estado.at(chave + "/" + tipo), Estado("I", idDoLote(plataforma(), ++n))) << chave;
  }
  for (const std::string t : {"0", "1", "2", "3"}) EXPECT_EQ(estado.at("VAZIO" + t + "/" + t), Estado("<null>", "<null>"));
  EXPECT_TRUE(linhasLog("erro ao criar ciclo").empty()) << linhasLog("erro ao criar ciclo").front();

  // Each was found again: none goes up twice, and each is confirmed.
  servico().Timer1Timer();
  EXPECT_EQ(plataforma().batches().size(), chaves.size());
  estado = estadoDocumentos();
  for (const auto& [chave, tipo] : chaves) EXPECT_EQ(estado.at(chave + "/" + tipo).first, "S") << chave;
  EXPECT_TRUE(linhasLog("erro ao criar ciclo").empty());
}

}  // namespace
}  // namespace norva::testing
