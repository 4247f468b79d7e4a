// `once --dry-run` over a real ERP database: what the next tick would do, with
// the database, the stand-in and the logs unchanged afterwards.
#include "tests/e2e/CicloFixture.h"
#include "tests/e2e/FluxosFixture.h"

#include "api/ArquivoEnvio.h"
#include "db/EDatabaseError.h"
#include "erp/TDM.h"
#include "flows/FluxosERP.h"
#include "service/ciclo/CicloIntegracao.h"
#include "service/comandos/ComandoPrevia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace norva::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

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

// What one pass touches on the platform: the batches it asks about, the
// settlement files and the document files it uploads (each sorted: the
// selections have no order of their own).
struct PassoVisto {
  std::string tipo;
  std::vector<std::string> consultas, baixas, envios;
  bool operator==(const PassoVisto&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PassoVisto& p) {
  auto lista = [&](const char* nome, const std::vector<std::string>& v) {
    os << " " << nome << ":";
    for (const auto& x : v) os << " " << x;
  };
  os << "{type " << p.tipo;
  lista("asks", p.consultas);
  lista("settlements", p.baixas);
  lista("uploads", p.envios);
  return os << "}";
}

void ordena(std::vector<PassoVisto>& passos) {
  for (auto& p : passos) {
    std::sort(p.consultas.begin(), p.consultas.end());
    std::sort(p.baixas.begin(), p.baixas.end());
    std::sort(p.envios.begin(), p.envios.end());
  }
}

// The passes as the dry run tells them.
std::vector<PassoVisto> passosDaPrevia(const std::string& texto) {
  std::vector<PassoVisto> r;
  std::vector<std::string>* secao = nullptr;
  std::istringstream in(texto);
  for (std::string linha; std::getline(in, linha);) {
    if (linha.starts_with("dry run") || linha.starts_with("(")) continue;
    if (!linha.starts_with(" ")) {
      r.push_back({linha.substr(0, linha.find(' ')), {}, {}, {}});
      secao = nullptr;
    } else if (!linha.starts_with("    ")) {
      if (linha.starts_with("  batches")) secao = &r.back().consultas;
      else if (linha.starts_with("  settlement")) secao = &r.back().baixas;
      else if (linha.starts_with("  documents")) secao = &r.back().envios;
      else ADD_FAILURE() << "unexpected line: " << linha;
    } else if (secao == &r.back().consultas) {
      // "document K (batch L)", "receivable N (batch L)"
      const auto abre = linha.find("(batch ");
      secao->push_back(linha.substr(abre + 7, linha.size() - abre - 8));
    } else if (secao == &r.back().baixas) {
      // "receivable N as F.xml"
      secao->push_back(linha.substr(linha.rfind(" as ") + 4));
    } else if (secao) {
      secao->push_back(api::nomeBaseArquivo(linha.substr(4)) + ".xml");
    }
  }
  ordena(r);
  return r;
}

// The flows of the real tick, each call recorded with how many requests and
// batches the stand-in had when it began and when it returned.
struct Chamada {
  std::string tipo;
  bool envioBaixas = false;
  std::size_t pedidosAntes = 0, lotesAntes = 0, pedidosDepois = 0, lotesDepois = 0;
};

class FluxosGravados final : public flows::Fluxos {
 public:
  FluxosGravados(const sandbox::PlatformSandbox& plataforma, std::vector<Chamada>& chamadas)
      : plataforma_(plataforma), chamadas_(chamadas) {}

  void ConsultaXMLNotasEnviadas(flows::ContextoFluxo& c, const std::string& t) override {
    grava(t, false, [&] { real_.ConsultaXMLNotasEnviadas(c, t); });
  }
  void ConsultaXMLReceberEnviados(flows::ContextoFluxo& c, const std::string& t) override {
    grava(t, false, [&] { real_.ConsultaXMLReceberEnviados(c, t); });
  }
  void EnviarXMLReceber(flows::ContextoFluxo& c, const std::string& t) override {
    grava(t, true, [&] { real_.EnviarXMLReceber(c, t); });
  }
  void ConsultaXMLPagarEnviados(flows::ContextoFluxo& c, const std::string& t) override {
    grava(t, false, [&] { real_.ConsultaXMLPagarEnviados(c, t); });
  }
  void EnviarXMLPagar(flows::ContextoFluxo& c, const std::string& t) override {
    grava(t, true, [&] { real_.EnviarXMLPagar(c, t); });
  }

 private:
  template <typename F>
  void grava(const std::string& t, bool envioBaixas, F fluxo) {
    Chamada c{t, envioBaixas, plataforma_.requests().size(), plataforma_.batches().size()};
    fluxo();
    c.pedidosDepois = plataforma_.requests().size();
    c.lotesDepois = plataforma_.batches().size();
    chamadas_.push_back(c);
  }

  flows::FluxosERP real_;
  const sandbox::PlatformSandbox& plataforma_;
  std::vector<Chamada>& chamadas_;
};

// The passes as the stand-in saw them: a pass runs from its first flow to the
// next pass's first flow; its settlements are the batches its dispatch flows
// made, its documents the batches made after its last flow.
std::vector<PassoVisto> passosDoTick(const std::vector<Chamada>& chamadas, const sandbox::PlatformSandbox& p) {
  const auto pedidos = p.requests();
  const auto lotes = p.batches();
  std::vector<PassoVisto> r;
  for (std::size_t i = 0; i < chamadas.size();) {
    PassoVisto passo{chamadas[i].tipo, {}, {}, {}};
    const std::size_t primeiro = i;
    for (; i < chamadas.size() && chamadas[i].tipo == passo.tipo; ++i) {
      if (!chamadas[i].envioBaixas) continue;
      for (std::size_t b = chamadas[i].lotesAntes; b < chamadas[i].lotesDepois; ++b) {
        passo.baixas.push_back(lotes[b].fileName);
      }
    }
    const std::size_t fimPedidos = i < chamadas.size() ? chamadas[i].pedidosAntes : pedidos.size();
    const std::size_t fimLotes = i < chamadas.size() ? chamadas[i].lotesAntes : lotes.size();
    for (std::size_t k = chamadas[primeiro].pedidosAntes; k < fimPedidos; ++k) {
      const std::string prefixo = "/invoice/v3/batches/";
      if (pedidos[k].method == "GET" && pedidos[k].path.starts_with(prefixo)) {
        passo.consultas.push_back(pedidos[k].path.substr(prefixo.size()));
      }
    }
    for (std::size_t b = chamadas[i - 1].lotesDepois; b < fimLotes; ++b) passo.envios.push_back(lotes[b].fileName);
    r.push_back(std::move(passo));
  }
  ordena(r);
  return r;
}

class PreviaETickTest : public FluxosFixture {};

// The dry run and the pass read one list of steps per type code; here the
// dry run's account of a state is held to what a real tick then does from
// that state: every pass, in order, asking about exactly the batches the dry
// run named, uploading exactly the settlements and the documents it named.
TEST_P(PreviaETickTest, TheDryRunNamesWhatTheNextTickThenDoes) {
  criaFinanceiro();
  // Confirmed documents of each type code with a settled title each (a CT-e
  // also a "G" payable settled through its own), and a new document each.
  notaSaida("S0", "0", "10", "V0", "S", "P-S0");
  receber({"R0/1", "10"});
  notaSaida("S3", "3", "13", "V3", "S", "P-S3");
  receber({"R3/1", "V3C"});
  notaEntrada("S1", "1", "11", "S", "P-S1");
  pagar({"P1/1", "11", "D11"});
  notaEntrada("S2", "2", "12", "S", "P-S2");
  pagar({"P2/1", "12", "D12"});
  Pagar agrupado{"G2/1", "12", "D12G", "G", "P2/1"};
  agrupado.lancamentos = {};
  pagar(agrupado);
  insere({{"A0", "0", xml("20", "1"), "", "", "", ""},
          {"A1", "1", xml("21", "1"), "", "", "", ""},
          {"A2", "2", xml("22", "1"), "", "", "", ""},
          {"A3", "3", xml("23", "1"), "", "", "", ""}});
  // The first tick sends all of it; its batches are the ones the next tick
  // asks about.
  servico().Timer1Timer();
  ASSERT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());

  // Then more settled titles of the confirmed documents, and more new
  // documents.
  receber({"R0/2", "10"});
  receber({"R3/2", "V3C"});
  pagar({"P1/2", "11", "D11B"});
  pagar({"P2/2", "12", "D12B"});
  insere({{"B0", "0", xml("30", "1"), "", "", "", ""},
          {"B1", "1", xml("31", "1"), "", "", "", ""},
          {"B2", "2", xml("32", "1"), "", "", "", ""},
          {"B3", "3", xml("33", "1"), "", "", "", ""}});

  std::ostringstream out, err;
  ASSERT_EQ(service::executaPrevia(false, out, err), 0) << err.str();
  const std::vector<PassoVisto> previstos = passosDaPrevia(out.str());
  // The state is one where every pass has something of each kind to do.
  for (const auto& p : previstos) {
    EXPECT_FALSE(p.consultas.empty() || p.baixas.empty() || p.envios.empty()) << p;
  }

  std::vector<Chamada> chamadas;
  servico().defineCiclo(std::make_unique<service::CicloIntegracao>(
      servico(), std::make_unique<FluxosGravados>(plataforma(), chamadas)));
  servico().Timer1Timer();
  ASSERT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  EXPECT_EQ(passosDoTick(chamadas, plataforma()), previstos) << out.str();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, PreviaTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);
INSTANTIATE_TEST_SUITE_P(ERP, PreviaETickTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
