#pragma once
// Everything a soak run stands on: a temporary folder, a throwaway ERP
// database on a test server holding the sample (documents, their invoices,
// receivables and payables with their settlements), the platform stand-in as
// a process, the service's home folder (Config.ini with a one-second
// interval, TI.ini, credenciais.ini, the integration columns added by
// `norva-integra check`), and then `norva-integra run` itself, with no start
// wait. Everything goes with the object: the service is stopped as its
// service manager would stop it, the stand-in too, the database is dropped
// and the folder removed.
#include "bench/comum/PastaTemporaria.h"
#include "bench/soak/ControlePlataforma.h"
#include "bench/soak/MonitorBanco.h"
#include "bench/soak/ProcessoFilho.h"
#include "tests/db/Backends.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>

namespace norva::base {
class RuntimeScope;
}

namespace norva::bench::soak {

struct Programas {
  std::filesystem::path servico;     // norva-integra
  std::filesystem::path plataforma;  // platform-sandbox
};

class Cenario {
 public:
  // The service's exchange time-out (Tempo_Requisicao) the run sets.
  static constexpr std::chrono::seconds kTempoRequisicao{20};

  // Sets up all but the service; says what it did on `log`. Raises when
  // something cannot be set up.
  Cenario(const testing::Backend& backend, int documentos, const Programas& programas, std::ostream& log);
  ~Cenario();
  Cenario(const Cenario&) = delete;
  Cenario& operator=(const Cenario&) = delete;

  void iniciaServico();
  ProcessoFilho& servico() { return *servico_; }
  ControlePlataforma& plataforma() { return *controle_; }
  MonitorBanco& monitor() { return *monitor_; }
  const std::filesystem::path& home() const { return home_; }
  // Where the service's standard output and error go.
  std::filesystem::path saidaServico() const { return raiz_.caminho() / "servico.out"; }
  // A few lines of what the service and its log said last, for a report.
  std::string ultimasPalavras() const;

 private:
  void escreveHome(const DadosPlataforma& p);
  void verificaHome();

  const testing::Backend& backend_;
  Programas programas_;
  int documentos_;
  PastaTemporaria raiz_{"norva-soak"};
  std::filesystem::path home_;
  std::unique_ptr<base::RuntimeScope> runtime_;
  testing::BaseDeTeste base_;
  std::unique_ptr<MonitorBanco> monitor_;
  std::unique_ptr<ProcessoFilho> sandbox_;
  std::unique_ptr<ControlePlataforma> controle_;
  std::unique_ptr<ProcessoFilho> servico_;
};

}  // namespace norva::bench::soak
