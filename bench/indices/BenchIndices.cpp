// Whether a pass slows down as the ERP's tables grow: the same work on a
// database whose tables hold 100 documents and on one whose tables hold
// 100,000 (every document the ERP issued stays there, sent and confirmed,
// with its invoice and its settled title), ticks of the one service taking
// turns between the two (TI.ini, read at every pass, names the database of
// the round), so that the ratio holds while the machine is busy.
//
//   per document  a tick that uploads 100 pending documents (25 of each type
//                 code, no pauses), divided by 100; goal: at 100,000 rows
//                 no more than 1.2 times the cost at 100
//   idle tick     a tick with nothing pending, at 100 and at 100,000
//                 confirmed rows
//
// Run with the servers of scripts/test:
//   source scripts/servers.d/postgres.sh; source scripts/servers.d/firebird.sh
//   build/bench/indices/indices_bench [rounds] [PG|FB] [--sem-indices]
// --sem-indices measures the tables as they were before the upgrade made the
// service's indexes: each of ours is swapped, after the first tick, for one
// of the same name over a column no statement searches, which the upgrade
// takes for its own and leaves.
#include "base/Runtime.h"
#include "base/Texto.h"
#include "bench/comum/ComandosBanco.h"
#include "bench/comum/HomeServico.h"
#include "bench/comum/PastaTemporaria.h"
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "erp/SqlERP.h"
#include "flows/FluxosERP.h"
#include "service/ciclo/CicloIntegracao.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "tests/db/Backends.h"
#include "tools/erp-sample/AmostraERP.h"
#include "tools/platform-sandbox/PlatformSandbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norva::bench {
namespace {

using Relogio = std::chrono::steady_clock;
using testing::Backend;
using testing::BaseDeTeste;

constexpr int kPendentes = 100;
constexpr int kDocumentosGrande = 100000;
constexpr double kMeta = 1.2;

class SemPausa final : public base::Sleeper {
 public:
  void sleep(std::chrono::milliseconds) override {}
};

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A column of each indexed table that no statement of the service searches,
// for the stand-in index of --sem-indices.
std::string colunaNeutra(const std::string& tabela) {
  if (tabela.rfind("NOTA_XML_", 0) == 0) return "DT_INCLUSAO";
  if (tabela.rfind("NOTA_", 0) == 0) return "VALOR_TOTAL";  // NOTA_, NOTA_ENTRA_
  if (tabela.rfind("RECEBER_", 0) == 0) return "DT_VENCTO";
  if (tabela.rfind("PAGTO_", 0) == 0) return "DT_VEN";
  if (tabela == "LOG_INTEGRACAO") return "HORA";
  return "VALOR";  // RECEBERB_, PAGTO1_
}

// One of the two databases, with its 100 pending documents.
struct Base {
  std::string nome;
  std::unique_ptr<BaseDeTeste> base;
  int confirmados = 0;  // documents confirmed long ago
};

class Bancada {
 public:
  Bancada(const Backend& b, bool semIndices) : backend_(b), semIndices_(semIndices) {
    base::Runtime r;
    r.home = home_.caminho();
    r.sleeper = std::make_shared<SemPausa>();
    runtime_ = std::make_unique<base::RuntimeScope>(std::move(r));
    sandbox::SandboxOptions o;
    o.dir = pastaPlataforma_.caminho();
    plataforma_ = std::make_unique<sandbox::PlatformSandbox>(o);
    const AcessoPlataforma acesso = acessoDe(*plataforma_);
    gravaConfigIni(home_.caminho(), acesso, std::chrono::milliseconds(100));
    gravaCredenciais(home_.caminho(), acesso);
    servico_ = std::make_unique<service::TNorvaIntegraCont>();
    servico_->defineCiclo(
        std::make_unique<service::CicloIntegracao>(*servico_, std::make_unique<flows::FluxosERP>()));
    bool iniciou = false;
    servico_->ServiceStart(iniciou);
    if (!iniciou) throw std::runtime_error("o serviço não iniciou");
    bases_.push_back(prepara("100 rows", 0));
    bases_.push_back(prepara("100,000 rows", kDocumentosGrande - kPendentes));
  }

  ~Bancada() {
    servico_.reset();
    if (plataforma_) plataforma_->stop();
  }

  // One round on each database, in turns: the seconds of the tick that
  // uploads the pending documents, then of the idle tick after it.
  void rodada(bool invertida, std::vector<std::vector<double>>& envio, std::vector<std::vector<double>>& ocioso) {
    for (std::size_t k = 0; k < bases_.size(); ++k) {
      const std::size_t i = invertida ? bases_.size() - 1 - k : k;
      Base& b = bases_[i];
      executa(b, {"UPDATE NOTA_XML_01 SET STATUS_DOMINIO = NULL, PROTOCOLO_DOMINIO = NULL WHERE NSU LIKE 'P%'"});
      gravaTIIni(home_.caminho(), *b.base, backend_);
      envio[i].push_back(tick());
      if (const long n = conta(b, "SELECT COUNT(*) FROM NOTA_XML_01 WHERE NSU LIKE 'P%' AND STATUS_DOMINIO = 'I'");
          n != kPendentes)
        throw std::runtime_error(b.nome + ": o tick marcou " + std::to_string(n) + " documentos, não 100: veja " +
                                 home_.caminho().string());
      // Confirmed meanwhile: nothing is left for the next tick.
      executa(b, {"UPDATE NOTA_XML_01 SET STATUS_DOMINIO = 'S' WHERE NSU LIKE 'P%'"});
      ocioso[i].push_back(tick());
    }
  }

  const std::vector<Base>& bases() const { return bases_; }

 private:
  double tick() {
    const auto t0 = Relogio::now();
    servico_->Timer1Timer();
    return std::chrono::duration<double>(Relogio::now() - t0).count();
  }

  void executa(const Base& b, const std::vector<std::string>& comandos) {
    db::TTIDatabase banco;
    b.base->configura(banco);
    banco.SetConnected(true);
    executaEmFatias(banco, comandos, 1);
    banco.SetConnected(false);
  }

  long conta(const Base& b, const std::string& sql) {
    db::TTIDatabase banco;
    b.base->configura(banco);
    banco.SetConnected(true);
    long n = 0;
    {
      db::TTIQuery q;
      q.SetDatabase(&banco);
      q.SQL().Add(sql);
      q.Open();
      n = static_cast<long>(q.Fields(0).AsInteger());
    }
    banco.SetConnected(false);
    return n;
  }

  // The sample's tables with the company's row; one tick (the upgrade adds
  // the columns and the indexes, the first also obtains the credentials);
  // the documents of years, then the pending ones; the statistics the
  // server's upkeep would have gathered by then.
  Base prepara(const std::string& nome, int confirmados) {
    Base b{nome, std::make_unique<BaseDeTeste>(backend_), confirmados};
    const amostra::Banco dialeto = bancoDaAmostra(backend_);
    std::vector<std::string> esquema = amostra::comandosEsquema(dialeto, amostra::Opcoes{});
    esquema.push_back(
        "INSERT INTO EMPRESA (EMP_PAT, EMP_NOME, EMP_CNPJ, EMP_CONTR_SERIE) VALUES ('_01', 'Empresa', "
        "'12.345.678/0001-95', 'N')");
    executa(b, esquema);
    gravaTIIni(home_.caminho(), *b.base, backend_);
    servico_->Timer1Timer();
    if (plataforma_->issuedIntegrationKeys().empty())
      throw std::runtime_error("o primeiro tick não obteve as credenciais: veja o log em " + home_.caminho().string());
    if (semIndices_) {
      std::vector<std::string> troca;
      for (const auto& i : erp::indicesIntegracao()) {
        const std::string tabela = i.tabela->nome("01"), nomeIndice = erp::nomeIndice(i, "01");
        troca.push_back("DROP INDEX " + nomeIndice);
        troca.push_back("CREATE INDEX " + nomeIndice + " ON " + tabela + " (" + colunaNeutra(tabela) + ")");
      }
      executa(b, troca);
    }
    if (confirmados > 0) executa(b, amostra::comandosVolume(dialeto, amostra::Opcoes{}, confirmados));
    std::vector<std::string> pendentes;
    for (int n = 1; n <= kPendentes; ++n) {
      const std::string numero = std::to_string(n);
      const std::string chave = "3526111234567800019555001" + std::string(19 - numero.size(), '0') + numero;
      pendentes.push_back("INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML) VALUES (" +
                          base::sqlQuote("P" + numero) + ", " + base::sqlQuote(chave) + ", " +
                          base::sqlQuote(std::to_string((n - 1) % 4)) + ", " +
                          base::sqlQuote(amostra::xmlNFe(chave, n, 1, "12345678000195", 1234.5 + n)) + ")");
    }
    executa(b, pendentes);
    atualizaEstatisticas(b);
    return b;
  }

  void atualizaEstatisticas(const Base& b) {
    if (backend_.driver == "PG") {
      std::vector<std::string> c;
      for (const auto* t : erp::tabelas::kTodas) c.push_back("ANALYZE " + base::asciiLower(t->nome("01")));
      executa(b, c);
      return;
    }
    // Firebird keeps an index's selectivity from its creation (here, on an
    // empty table) until it is asked to count again.
    std::vector<std::string> c;
    db::TTIDatabase banco;
    b.base->configura(banco);
    banco.SetConnected(true);
    {
      db::TTIQuery q;
      q.SetDatabase(&banco);
      q.SQL().Add("SELECT TRIM(RDB$INDEX_NAME) AS N FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
      for (q.Open(); !q.Eof(); q.Next()) c.push_back("SET STATISTICS INDEX " + q.FieldByName("N").AsString());
    }
    banco.SetConnected(false);
    executa(b, c);
  }

  const Backend& backend_;
  const bool semIndices_;
  PastaTemporaria home_{"norva-bench-indices"};
  PastaTemporaria pastaPlataforma_{"norva-bench-indices"};
  std::unique_ptr<base::RuntimeScope> runtime_;
  std::unique_ptr<sandbox::PlatformSandbox> plataforma_;
  std::unique_ptr<service::TNorvaIntegraCont> servico_;
  std::vector<Base> bases_;
};

void mede(const Backend& b, int rodadas, bool semIndices) {
  std::cerr << b.nome << ": preparing the two databases (" << kDocumentosGrande << " documents in the larger)...\n";
  Bancada bancada(b, semIndices);
  std::vector<std::vector<double>> envio(2), ocioso(2);
  bancada.rodada(false, envio, ocioso);  // warm-up, not counted
  envio.assign(2, {});
  ocioso.assign(2, {});
  for (int r = 0; r < rodadas; ++r) bancada.rodada(r % 2 == 1, envio, ocioso);
  std::vector<double> razaoEnvio, razaoOcioso;
  for (int r = 0; r < rodadas; ++r) {
    razaoEnvio.push_back(envio[1][r] / envio[0][r]);
    razaoOcioso.push_back(ocioso[1][r] / ocioso[0][r]);
  }
  const auto [minE, maxE] = std::minmax_element(razaoEnvio.begin(), razaoEnvio.end());
  const auto [minO, maxO] = std::minmax_element(razaoOcioso.begin(), razaoOcioso.end());
  std::printf("%-18s %s, %d rounds%s\n", b.nome.c_str(), "medians", rodadas,
              semIndices ? ", without the service's indexes" : "");
  std::printf("  per document    100 rows %7.2f ms   100,000 rows %7.2f ms   ratio %.2f (%.2f-%.2f)   "
              "goal <= %.1f %s\n",
              mediana(envio[0]) * 1e3 / kPendentes, mediana(envio[1]) * 1e3 / kPendentes, mediana(razaoEnvio), *minE,
              *maxE, kMeta, mediana(razaoEnvio) <= kMeta ? "(met)" : "(missed)");
  std::printf("  idle tick       100 rows %7.1f ms   100,000 rows %7.1f ms   ratio %.2f (%.2f-%.2f)\n",
              mediana(ocioso[0]) * 1e3, mediana(ocioso[1]) * 1e3, mediana(razaoOcioso), *minO, *maxO);
  std::fflush(stdout);
}

}  // namespace
}  // namespace norva::bench

int main(int argc, char** argv) {
  int rodadas = 5;
  std::vector<const norva::testing::Backend*> backends = {&norva::testing::backendPG(),
                                                           &norva::testing::backendFBServidor()};
  bool semIndices = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sem-indices") semIndices = true;
    else if (a == "PG") backends = {&norva::testing::backendPG()};
    else if (a == "FB") backends = {&norva::testing::backendFBServidor()};
    else rodadas = std::max(1, std::stoi(a));
  }
  try {
    for (const auto* b : backends) norva::bench::mede(*b, rodadas, semIndices);
  } catch (const std::exception& e) {
    std::cerr << "indices_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
