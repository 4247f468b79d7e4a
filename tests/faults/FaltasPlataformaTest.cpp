// The platform misbehaving on one route at a time: every error status, a
// 429 or 503 (with and without Retry-After) the service waits for, an answer
// that is not JSON, an
// answer that never comes, a connection cut halfway through the answer, a
// TLS handshake that fails and a certificate issued for another name. For
// each, one pass meets the fault: the rows stay where they were (or move on
// where the fault does not stop the work), the pass writes the operation's
// line and ends with its own; then, the fault cleared, the next passes take
// the rows to the end, and the invariant holds.
#include "api/ArquivoEnvio.h"
#include "api/ConfigCliente.h"
#include "api/Espera.h"
#include "base/Texto.h"
#include "flows/ComandosFluxos.h"
#include "settings/ConfigServico.h"
#include "tests/e2e/CicloFixture.h"
#include "tests/faults/Invariante.h"
#include "tests/faults/LeituraDireta.h"
#include "tests/support/TcpRelay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;
using ::testing::IsEmpty;

enum class Rota { Token, Info, Enable, Documentos, Status, Baixas };

struct Falha {
  enum class Tipo { Status, Malformado, Parado, CorteNoCorpo, TlsRecusado, NomeTrocado };
  std::string nome;
  Tipo tipo;
  int status = 0;
  std::string retryAfter{};
};

const std::vector<Falha> kFalhas = {
    {"401", Falha::Tipo::Status, 401},
    {"403", Falha::Tipo::Status, 403},
    {"404", Falha::Tipo::Status, 404},
    {"429", Falha::Tipo::Status, 429},
    {"500", Falha::Tipo::Status, 500},
    {"503", Falha::Tipo::Status, 503},
    {"429 with Retry-After", Falha::Tipo::Status, 429, "120"},
    {"503 with Retry-After", Falha::Tipo::Status, 503, "3600"},
    {"malformed JSON", Falha::Tipo::Malformado},
    {"stall past the time-out", Falha::Tipo::Parado},
    {"connection cut mid-body", Falha::Tipo::CorteNoCorpo},
    {"TLS handshake fails", Falha::Tipo::TlsRecusado},
    {"certificate for another name", Falha::Tipo::NomeTrocado},
};

// What the pass that meets the fault does.
struct Esperado {
  std::string linha;  // the operation log line it writes (its beginning; an error status adds "HTTP/1.1 <status>")
  int vezes = 1;      // how many of them
  bool avanca = false;     // the case's rows move on all the same
  bool passoFalha = false;  // the pass ends with "erro ao criar ciclo: "
};

struct CasoRota {
  std::string nome;
  Rota rota;
  Esperado status, malformado, geral;  // error status; not JSON; every other failure of the exchange
  // A 401 (the token is forgotten) or a 429 / 503 (the platform asked to
  // wait): one line, and nothing else of the pass goes to the platform.
  Esperado parado;
  // An error status that refuses the one document rather than the exchange
  // (a 4xx but 401, 403 and 429), where it is told apart: its line names the
  // row, and the status follows " - ".
  std::optional<Esperado> recusaDoDocumento{};
};

const std::string kCadeia = "Erro ao gerar token ou confirmar client ou gerar key integração :";

// Each case has two documents (receivables for the settlements). An error
// status on an upload passes the row over and goes on with the next one; on
// a settlement it does the same when it refuses that document, and ends the
// flow when it refuses the exchange (403, 5xx); a status answer that cannot
// be read leaves its row for the next pass; a failure of any other kind ends
// the pass, except in the credentials, where the pass goes on with what it
// holds. A 401 or a request to wait stops the pass's exchanges after its one
// line.
const CasoRota kRotas[] = {
    {"token", Rota::Token, {"Erro ao gerar o Token: "}, {"Erro geral ao gerar o token: the token answer is not JSON"},
     {"Erro geral ao gerar o token: POST https://"}, {"Erro ao gerar o Token: "}},
    {"info", Rota::Info, {"Erro ao confirmar o Cliente: ", 1, true}, {"Cliente Confirmado.", 1, true},
     {kCadeia + "GET https://"}, {"Erro ao confirmar o Cliente: "}},
    {"enable", Rota::Enable, {"Erro ao gerar a x-integration-key: "}, {kCadeia + "the enable answer is not JSON"},
     {kCadeia + "POST https://"}, {"Erro ao gerar a x-integration-key: "}},
    {"upload", Rota::Documentos, {"Erro ao Enviar XML: ", 2},
     {"erro ao criar ciclo: the upload answer is not JSON", 1, false, true},
     {"erro ao criar ciclo: POST https://", 1, false, true}, {"Erro ao Enviar XML: "}},
    {"status", Rota::Status, {"Erro ao confirmar recebimento do XML: ", 2},
     {"Recebimento do XML(NOTAS ENTRADA) CHAVE=", 2},
     {"erro ao criar ciclo: GET https://", 1, false, true}, {"Erro ao confirmar recebimento do XML: "}},
    {"settlement upload", Rota::Baixas, {"Erro ao Enviar XML (RECEBER): "},
     {"erro ao criar ciclo: the upload answer is not JSON", 1, false, true},
     {"erro ao criar ciclo: POST https://", 1, false, true}, {"Erro ao Enviar XML (RECEBER): "},
     Esperado{"Erro ao Enviar XML (RECEBER): NUMERO=", 2}},
};

bool paraOPasso(const Falha& f) {
  return f.tipo == Falha::Tipo::Status && (f.status == 401 || f.status == 429 || f.status == 503);
}

bool rotaDeCredenciais(Rota r) { return r == Rota::Token || r == Rota::Info || r == Rota::Enable; }

Route rotaDaPlataforma(Rota r) {
  switch (r) {
    case Rota::Token:
      return Route::Token;
    case Rota::Info:
      return Route::Info;
    case Rota::Enable:
      return Route::Enable;
    case Rota::Status:
      return Route::Status;
    case Rota::Documentos:
    case Rota::Baixas:
      break;
  }
  return Route::Upload;
}

class FaltasPlataformaTest : public CicloTest {
 protected:
  FaltasPlataformaTest() {
    // The shortest limits the settings allow: a stalled answer costs one second.
    writeFile(home() / "Config.ini", readFile(home() / "Config.ini") + "Tempo_Conexao=1\r\nTempo_Requisicao=1\r\n");
    servico().estado().cliente.http.tempos = api::lerTemposLimite();
    // A second stand-in whose certificate, from a CA the service trusts too,
    // names another host.
    sandbox::SandboxOptions o;
    o.dir = pastaOutra_.path();
    o.certificateNames = {"outro.exemplo.com.br"};
    outra_ = std::make_unique<sandbox::PlatformSandbox>(o);
    const auto cas = pastaOutra_.path() / "cas.pem";
    writeFile(cas, readFile(plataforma().caFile()) + readFile(outra_->caFile()));
    servico().estado().cliente.http.caBundle = cas.string();
    relay_ = std::make_unique<TcpRelay>("127.0.0.1", plataforma().port());
    endereco_ = servico().estado().api.endereco;
    tokenEndpoint_ = servico().estado().cliente.tokenEndpoint;
  }

  ~FaltasPlataformaTest() override { plataforma().observe({}); }

  void preparaBase() {
    criaEsquema();
    executa({"INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('C1', 'Cliente', '11.222.333/0001-81')"});
    // The schema upgrade adds the integration columns of the receivables,
    // and the credentials are obtained.
    servico().CriaCiclo("0");
    ASSERT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  }

  std::vector<std::vector<std::string>> le(const std::string& sql) { return leitura_(sql); }

  invariante::Consulta consultaDireta() {
    return [this](const std::string& sql) { return le(sql); };
  }

  // The rows of case `k`: two documents of type "1", or for the settlements a
  // confirmed outgoing NF-e with two settled receivables. Answers their keys.
  std::vector<std::string> insereLinhas(Rota r, int k) {
    const std::string n = std::to_string(k);
    if (r != Rota::Baixas) {
      insere({{"D" + n + "A", "1", xml(n + "1", "1"), "", "", "", ""},
              {"D" + n + "B", "1", xml(n + "2", "1"), "", "", "", ""}});
      return {"D" + n + "A", "D" + n + "B"};
    }
    std::vector<std::string> comandos = {
        "INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('" + n +
            "', 'DR" + n + "', '0', " + base::sqlQuote(xml(n, "1")) + ", 'S', 'P-DR" + n + "')",
        "INSERT INTO NOTA_01 (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN, DT_EMISSAO, VALOR_TOTAL) VALUES ('" + n +
            "', '1', 'DR" + n + "', 'F" + n + "', 'C1', 'V" + n + "', DATE '2026-11-03', 200)"};
    for (const char* p : {"A", "B"}) {
      const std::string numero = "R" + n + p;
      comandos.push_back(
          "INSERT INTO RECEBER_01 (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, VAL_DEV, "
          "DT_VENCTO) VALUES ('" + numero + "', 'F" + n + "', 'C1', 'N', 100, 0, 100, 0, 0, DATE '2026-12-03')");
      comandos.push_back("INSERT INTO RECEBERB_01 (NUMERO, DT_PAGTO, VALOR) VALUES ('" + numero +
                         "', DATE '2026-12-01', 100)");
    }
    executa(comandos);
    return {"R" + n + "A", "R" + n + "B"};
  }

  // STATUS_DOMINIO of the case's rows ("<null>" when not sent).
  std::vector<std::string> estados(Rota r, const std::vector<std::string>& chaves) {
    std::map<std::string, std::string> m;
    const std::string tabela = r == Rota::Baixas ? "RECEBER_01" : "NOTA_XML_01";
    for (const auto& l : le("SELECT " + std::string(r == Rota::Baixas ? "NUMERO" : "CHAVE") +
                            ", STATUS_DOMINIO FROM " + tabela)) {
      m[l[0]] = l[1];
    }
    std::vector<std::string> r2;
    for (const auto& c : chaves) r2.push_back(m.at(c));
    return r2;
  }

  // The service as on its first start: no token and no integration key,
  // neither held nor stored.
  void esqueceCredenciais() {
    servico().estado().api.token.clear();
    servico().estado().api.chaveIntegracao.clear();
    settings::gravaToken("");
    settings::gravaChaveIntegracao("");
  }

  void aplica(Rota r, const Falha& f) {
    auto& estado = servico().estado();
    // The address of the route's exchange: the identity provider's for the
    // token, the platform's for the rest.
    auto aponta = [&](const std::string& base) {
      if (r == Rota::Token) {
        estado.cliente.tokenEndpoint = base + "/oauth/token";
      } else {
        estado.api.endereco = base;
      }
    };
    const std::string viaRelay = "https://127.0.0.1:" + std::to_string(relay_->port());
    switch (f.tipo) {
      case Falha::Tipo::Status: {
        Fault fault{Fault::Kind::Status, f.status, "", 0, {}};
        if (!f.retryAfter.empty()) fault.headers = {{"Retry-After", f.retryAfter}};
        plataforma().setFault(rotaDaPlataforma(r), fault);
        break;
      }
      case Falha::Tipo::Malformado:
        plataforma().setFault(rotaDaPlataforma(r), Fault{Fault::Kind::MalformedJson, 200, "", 0, {}});
        break;
      case Falha::Tipo::Parado:
        plataforma().setFault(rotaDaPlataforma(r), Fault{Fault::Kind::Stall, 200, "", 0, {}});
        break;
      case Falha::Tipo::CorteNoCorpo:
        plataforma().setFault(rotaDaPlataforma(r), Fault{Fault::Kind::CutBody, 200, "", 0, {}});
        break;
      case Falha::Tipo::TlsRecusado:
        aponta(viaRelay);
        if (r == Rota::Enable) {
          // Info and enable share the address: the relay starts refusing
          // once info has arrived, so the handshake of enable fails.
          TcpRelay* relay = relay_.get();
          plataforma().observe([relay](const sandbox::ReceivedRequest& q) {
            if (q.path == "/integration/v1/activation/info") relay->refuse(true);
          });
        } else {
          relay_->refuse(true);
        }
        break;
      case Falha::Tipo::NomeTrocado:
        aponta(outra_->baseUrl());
        break;
    }
  }

  void desfaz() {
    plataforma().observe({});
    plataforma().clearFaults();
    plataforma().release();
    relay_->refuse(false);
    servico().estado().api.endereco = endereco_;
    servico().estado().cliente.tokenEndpoint = tokenEndpoint_;
  }

  // One route meeting one fault in one pass, then two passes without it.
  void caso(const CasoRota& r, const Falha& f) {
    SCOPED_TRACE(r.nome + ": " + f.nome);
    const bool doDocumento = r.recusaDoDocumento && f.tipo == Falha::Tipo::Status && f.status < 500 &&
                             f.status != 401 && f.status != 403 && f.status != 429;
    const Esperado& e = paraOPasso(f)                       ? r.parado
                        : doDocumento                       ? *r.recusaDoDocumento
                        : f.tipo == Falha::Tipo::Status     ? r.status
                        : f.tipo == Falha::Tipo::Malformado ? r.malformado
                                                            : r.geral;
    const std::string t = r.rota == Rota::Baixas ? "0" : "1";
    const std::vector<std::string> chaves = insereLinhas(r.rota, ++casos_);
    std::string inicial = "<null>";
    std::string adiante = "I";
    if (r.rota == Rota::Status) {
      servico().CriaCiclo(t);  // sent, so that the pass under the fault asks about them
      inicial = "I";
      adiante = "S";
    }
    ASSERT_EQ(estados(r.rota, chaves), std::vector<std::string>(2, inicial));
    if (rotaDeCredenciais(r.rota)) esqueceCredenciais();
    const auto antes = invariante::fotografa(consultaDireta(), plataforma());
    const std::size_t lotesAntes = plataforma().batches().size();

    aplica(r.rota, f);
    const std::size_t inicio = linhasLog().size();
    servico().CriaCiclo(t);
    desfaz();

    const std::vector<std::string> todas = linhasLog();
    const std::vector<std::string> linhas(todas.begin() + static_cast<std::ptrdiff_t>(inicio), todas.end());
    const std::string codigo = f.tipo == Falha::Tipo::Status ? "HTTP/1.1 " + std::to_string(f.status) + " " : "";
    const std::string esperada = doDocumento ? e.linha : e.linha + codigo;
    const auto vezes = std::count_if(linhas.begin(), linhas.end(), [&](const std::string& l) {
      return l.starts_with(esperada) && (!doDocumento || l.find(" - " + codigo) != std::string::npos);
    });
    EXPECT_EQ(vezes, e.vezes) << "lines starting with \"" << esperada << "\" in:\n" << ::testing::PrintToString(linhas);
    const std::string desconectou = "Desconectou o Banco ciclo: " + std::to_string(servico().estado().ciclo);
    ASSERT_GE(linhas.size(), 2u);
    if (e.passoFalha) {
      EXPECT_EQ(linhas[linhas.size() - 2], desconectou);
      EXPECT_TRUE(linhas.back().starts_with("erro ao criar ciclo: ")) << linhas.back();
    } else {
      EXPECT_EQ(linhas.back(), desconectou);
    }
    EXPECT_EQ(estados(r.rota, chaves), std::vector<std::string>(2, e.avanca ? adiante : inicial));
    // The one fault that lets the platform keep an upload the service never
    // heard of: the row is sent again, the duplicate the promise allows.
    const bool aceitoSemResposta =
        f.tipo == Falha::Tipo::CorteNoCorpo && (r.rota == Rota::Documentos || r.rota == Rota::Baixas);
    EXPECT_EQ(plataforma().batches().size(), lotesAntes + (aceitoSemResposta ? 1 : 0) + (e.avanca ? 2 : 0));

    // The wait the platform asked for is over (an hour at most).
    if (f.status == 429 || f.status == 503) clock().advance(api::kEsperaMaxima);
    const std::size_t antesDaVolta = linhasLog().size();
    servico().CriaCiclo(t);
    servico().CriaCiclo(t);
    EXPECT_EQ(estados(r.rota, chaves), std::vector<std::string>(2, "S")) << "the passes after the fault";
    const std::vector<std::string> depois = linhasLog();
    EXPECT_TRUE(std::none_of(depois.begin() + static_cast<std::ptrdiff_t>(antesDaVolta), depois.end(),
                             [](const std::string& l) { return l.starts_with("erro ao criar ciclo"); }));

    invariante::Tolerancia tolerancia;
    if (aceitoSemResposta) {
      for (const auto& c : chaves) tolerancia.naJanela.insert(api::nomeBaseArquivo(c) + ".xml");
    }
    const auto resultado = invariante::verifica(antes, consultaDireta(), plataforma(), tolerancia);
    EXPECT_THAT(resultado.violacoes, IsEmpty());
    EXPECT_EQ(resultado.duplicados.size(), aceitoSemResposta ? 1u : 0u) << ::testing::PrintToString(resultado.duplicados);
  }

  void rota(Rota r) {
    preparaBase();
    const auto it = std::find_if(std::begin(kRotas), std::end(kRotas), [r](const CasoRota& c) { return c.rota == r; });
    for (const Falha& f : kFalhas) {
      // A certificate belongs to an address, and enable shares info's: info
      // meets it first, which the info route covers.
      if (r == Rota::Enable && f.tipo == Falha::Tipo::NomeTrocado) continue;
      caso(*it, f);
    }
  }

 private:
  LeituraDireta leitura_{base_};
  TempDir pastaOutra_;
  std::unique_ptr<sandbox::PlatformSandbox> outra_;
  std::unique_ptr<TcpRelay> relay_;
  std::string endereco_, tokenEndpoint_;
  int casos_ = 0;
};

TEST_P(FaltasPlataformaTest, TheTokenRequestFails) { rota(Rota::Token); }
TEST_P(FaltasPlataformaTest, TheClientConfirmationFails) { rota(Rota::Info); }
TEST_P(FaltasPlataformaTest, TheIntegrationKeyRequestFails) { rota(Rota::Enable); }
TEST_P(FaltasPlataformaTest, TheDocumentUploadFails) { rota(Rota::Documentos); }
TEST_P(FaltasPlataformaTest, TheBatchStatusQueryFails) { rota(Rota::Status); }
TEST_P(FaltasPlataformaTest, TheSettlementUploadFails) { rota(Rota::Baixas); }

INSTANTIATE_TEST_SUITE_P(ERP, FaltasPlataformaTest, ::testing::Values(&backendPG(), &backendFBServidor()),
                         nomeDoBackend);

}  // namespace
}  // namespace norva::testing
