// The program killed with SIGKILL at random moments while it works through
// fifty pending documents and their settlements, restarted every time; then
// runs without faults until everything is sent and confirmed. Nothing may be
// lost, and a document or settlement may reach the platform twice only as
// often as a kill can fall between an accepted upload and the commit of its
// row: once per kill at most. The number of such duplicates is printed with
// the seed (NORVA_FAULTS_SEED changes it).
#include "base/Texto.h"
#include "tests/e2e/CicloFixture.h"
#include "tests/faults/Invariante.h"
#include "tests/faults/LeituraDireta.h"
#include "tests/support/Processo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>

namespace norva::testing {
namespace {

using ::testing::IsEmpty;

constexpr int kRodadas = 20;
constexpr int kDocumentosDaAmostra = 8;  // with their receivables and payables
constexpr int kDocumentosAvulsos = 42;   // 50 pending documents in all

std::uint32_t semente() {
  const char* s = std::getenv("NORVA_FAULTS_SEED");
  return s != nullptr && *s != '\0' ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : 20261215u;
}

class FaltasProcessoTest : public CicloTest {
 protected:
  FaltasProcessoTest() {
    escreveCredenciais();
    const auto& c = plataforma().credentials();
    writeFile(home() / "Config.ini", "[Servico]\r\nChave_Cliente=" + c.clientKey +
                                         "\r\nEmpresa=_01\r\nIntervalo=100\r\nEndereco=" + plataforma().baseUrl() +
                                         "\r\n");
  }

  invariante::Consulta consultaDireta() {
    return [this](const std::string& sql) { return consulta(sql); };
  }

  // Rows still on their way: documents the next upload takes, and anything
  // sent and not yet confirmed.
  int aCaminho() {
    const auto n = [&](const std::string& sql) { return std::stoi(consulta(sql).at(0).at(0)); };
    return n("SELECT COUNT(*) FROM NOTA_XML_01 WHERE STATUS_DOMINIO = 'I' OR ((STATUS_DOMINIO IS NULL OR "
             "STATUS_DOMINIO = '') AND (TIPO_EMISSAO IN ('1', '2') OR ((BAIXADO <> 'S' OR BAIXADO IS NULL) AND "
             "(IMPORTANDO <> 'S' OR IMPORTANDO IS NULL))))") +
           n("SELECT COUNT(*) FROM RECEBER_01 WHERE STATUS_DOMINIO = 'I'") +
           n("SELECT COUNT(*) FROM PAGTO_01 WHERE STATUS_DOMINIO = 'I'");
  }
};

TEST_P(FaltasProcessoTest, KilledAtRandomMomentsItLosesNothingAndSendsTwiceOnlyInTheAcceptedWindow) {
  const amostra::Opcoes o;
  std::vector<std::string> comandos = amostra::comandosEsquema(banco(), o);
  const auto dados = amostra::comandosDados(banco(), o, kDocumentosDaAmostra);
  comandos.insert(comandos.end(), dados.begin(), dados.end());
  for (int i = 0; i < kDocumentosAvulsos; ++i) {
    const std::string n = std::to_string(900 + i);
    comandos.push_back("INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML) VALUES ('" + n + "', 'AV" + n +
                       "', '" + std::to_string(i % 4) + "', " + base::sqlQuote(xml(n, "1")) + ")");
  }
  executa(comandos);
  const auto antes = invariante::fotografa(consultaDireta(), plataforma());

  const std::uint32_t s = semente();
  std::mt19937 gerador(s);
  std::uniform_int_distribution<int> momento(150, 2500);
  for (int rodada = 0; rodada < kRodadas; ++rodada) {
    Processo p(NORVA_PROGRAMA, {"run", "--home", home().string(), "--start-wait", "0"});
    // Killed (SIGKILL) when the moment comes: -1 says it was still running.
    ASSERT_EQ(p.aguardaFim(std::chrono::milliseconds(momento(gerador))), -1)
        << "round " << rodada << ": the program ended by itself: " << p.leSaida();
  }
  const std::size_t lotesDasRodadas = plataforma().batches().size();

  for (int vez = 0; vez < 5 && aCaminho() > 0; ++vez) {
    Processo p(NORVA_PROGRAMA, {"once", "--home", home().string()});
    const std::string saida = p.leSaida();
    ASSERT_EQ(p.aguardaFim(std::chrono::minutes(2)), 0) << saida;
  }
  EXPECT_EQ(aCaminho(), 0) << "rows still on their way after the runs without faults";

  invariante::Tolerancia tolerancia;
  tolerancia.duplicadosPermitidos = kRodadas;
  const auto r = invariante::verifica(antes, consultaDireta(), plataforma(), tolerancia);
  EXPECT_THAT(r.violacoes, IsEmpty());
  std::cout << "SIGKILL rounds on " << GetParam()->nome << ", seed " << s << ": " << kRodadas << " kills, "
            << lotesDasRodadas << " batches during the rounds, " << r.duplicados.size()
            << " sent twice (accepted window)\n";
  for (const auto& d : r.duplicados) std::cout << "  " << d << "\n";
  RecordProperty("seed", static_cast<int>(s));
  RecordProperty("duplicates", static_cast<int>(r.duplicados.size()));
  // Every upload file goes once its exchange is over, even one a kill cut
  // short: the row is sent again, and that upload removes it.
  for (const auto& e : std::filesystem::directory_iterator(home())) {
    EXPECT_NE(e.path().extension(), ".xml") << "left behind: " << e.path();
  }
}

// The window a kill can hit is what lies between an accepted upload and the
// commit of its row. The pause after each row is the longest part of a pass:
// it must come after that commit, not before it.
TEST_P(FaltasProcessoTest, AnAcceptedUploadIsCommittedBeforeThePassPauses) {
  // Without the log table, whose insert commits too, the row's own commit
  // is the only one.
  amostra::Opcoes o;
  o.comLogIntegracao = false;
  std::vector<std::string> comandos = amostra::comandosEsquema(banco(), o);
  const auto dados = amostra::comandosDados(banco(), o, 8);
  comandos.insert(comandos.end(), dados.begin(), dados.end());
  executa(comandos);

  LeituraDireta le(base_);
  std::vector<std::string> abertos;
  std::size_t pausas = 0;
  auto confere = [&] {
    ++pausas;
    std::size_t marcados = 0;
    for (const char* tabela : {"NOTA_XML_01", "RECEBER_01", "PAGTO_01"}) {
      marcados += std::stoul(le(std::string("SELECT COUNT(*) FROM ") + tabela +
                                " WHERE PROTOCOLO_DOMINIO IS NOT NULL AND PROTOCOLO_DOMINIO <> ''")
                                 .at(0)
                                 .at(0));
    }
    const std::size_t lotes = plataforma().batches().size();
    if (marcados != lotes) {
      abertos.push_back("pause " + std::to_string(pausas) + ": " + std::to_string(lotes) +
                        " batches accepted, " + std::to_string(marcados) + " rows committed with their batch id");
    }
  };
  base::Runtime r = base::runtime();
  r.sleeper = std::make_shared<PausaQueConfere>(confere);
  const base::RuntimeScope escopo(r);
  // Uploads; confirmations and settlements; their confirmations.
  for (int i = 0; i < 3; ++i) servico().Timer1Timer();

  const auto lotes = plataforma().batches();
  EXPECT_TRUE(std::any_of(lotes.begin(), lotes.end(),
                          [](const sandbox::Batch& b) { return b.content.find("<Baixas") != std::string::npos; }));
  EXPECT_GE(pausas, lotes.size());
  EXPECT_THAT(abertos, IsEmpty());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, FaltasProcessoTest, ::testing::Values(&backendPG(), &backendFBServidor()),
                         nomeDoBackend);

}  // namespace norva::testing
