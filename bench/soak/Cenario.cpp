#include "bench/soak/Cenario.h"

#include "base/Runtime.h"
#include "bench/comum/ComandosBanco.h"
#include "bench/comum/HomeServico.h"
#include "tools/erp-sample/AmostraERP.h"

#include <sys/stat.h>

#include <stdexcept>

namespace norva::bench::soak {
namespace {

std::filesystem::path criaPasta(const std::filesystem::path& p) {
  std::filesystem::create_directories(p);
  ::chmod(p.c_str(), 0700);
  return p;
}

// The newest operation log of the home folder (one file a day).
std::filesystem::path logMaisRecente(const std::filesystem::path& home) {
  std::filesystem::path r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home / "Logs", ec)) {
    const auto nome = e.path().filename().string();
    if (nome.starts_with("Log_") && (r.empty() || nome > r.filename().string())) r = e.path();
  }
  return r;
}

}  // namespace

Cenario::Cenario(const testing::Backend& backend, int documentos, const Programas& programas, std::ostream& log)
    : backend_(backend),
      programas_(programas),
      documentos_(documentos),
      home_(criaPasta(raiz_.caminho() / "home")),
      // The database layer writes the soak's own failed statements under its
      // home folder: keep them apart from the service's.
      runtime_(std::make_unique<base::RuntimeScope>(base::Runtime{criaPasta(raiz_.caminho() / "soak")})),
      base_(backend) {
  log << "soak: database " << base_.banco() << " on " << backend.nome << "\n" << std::flush;
  monitor_ = std::make_unique<MonitorBanco>(base_, backend);
  const amostra::Banco tipo = bancoDaAmostra(backend);
  const amostra::Opcoes opcoes;
  // Firebird sees a new table only once its creation is committed.
  monitor_->executa(amostra::comandosEsquema(tipo, opcoes), 1);
  monitor_->executa(amostra::comandosDados(tipo, opcoes, documentos));
  log << "soak: sample of " << documentos << " documents with their receivables and payables\n" << std::flush;

  const auto pastaPlataforma = criaPasta(raiz_.caminho() / "plataforma");
  sandbox_ = std::make_unique<ProcessoFilho>(
      std::vector<std::string>{programas.plataforma.string(), "--dir", pastaPlataforma.string()},
      pastaPlataforma / "sandbox.log");
  const DadosPlataforma p =
      aguardaPlataforma(pastaPlataforma, std::chrono::seconds(30), [this] { return sandbox_->vivo(); });
  controle_ = std::make_unique<ControlePlataforma>(p);
  log << "soak: platform stand-in at " << p.endereco << "\n" << std::flush;

  escreveHome(p);
  verificaHome();
  log << "soak: home folder " << home_.string() << " (Intervalo=1000, Tempo_Requisicao="
      << kTempoRequisicao.count() << "); integration columns added\n"
      << std::flush;
}

Cenario::~Cenario() {
  // In the order a machine shuts down: the service first (it ends the row in
  // hand), then the platform; the database and the folder go with the members.
  if (servico_) servico_->termina(std::chrono::seconds(60));
  if (sandbox_) sandbox_->termina(std::chrono::seconds(10));
  monitor_.reset();
}

void Cenario::escreveHome(const DadosPlataforma& p) {
  gravaConfigIni(home_, p, std::chrono::milliseconds(1000),
                 "Tempo_Requisicao=" + std::to_string(kTempoRequisicao.count()) + "\r\nChave_Integracao=\r\n");
  gravaTIIni(home_, base_, backend_);
  gravaCredenciais(home_, p);
}

void Cenario::verificaHome() {
  // `check` runs the schema upgrade: the integration columns exist before the
  // soak counts them.
  const auto saida = raiz_.caminho() / "check.out";
  ProcessoFilho check({programas_.servico.string(), "check", "--home", home_.string()}, saida);
  const auto estado = check.aguarda(std::chrono::minutes(2));
  if (estado != 0)
    throw std::runtime_error("norva-integra check did not succeed (" +
                             (estado ? "exit status " + std::to_string(*estado) : std::string("no end")) + "):\n" +
                             ultimasLinhas(saida, 20));
}

void Cenario::iniciaServico() {
  servico_ = std::make_unique<ProcessoFilho>(
      std::vector<std::string>{programas_.servico.string(), "run", "--home", home_.string(), "--start-wait", "0"},
      saidaServico());
}

std::string Cenario::ultimasPalavras() const {
  std::string r = "  service output (last lines):\n" + ultimasLinhas(saidaServico(), 10);
  if (const auto log = logMaisRecente(home_); !log.empty())
    r += "  operation log " + log.filename().string() + " (last lines):\n" + ultimasLinhas(log, 20);
  return r;
}

}  // namespace norva::bench::soak
