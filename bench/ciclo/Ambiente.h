#pragma once
// One company's service on a throwaway ERP database made from the sample
// schema, with the platform stand-in on loopback, as the benchmarks and the
// measuring child processes use it. The service object is the real one, with
// the real pass and the do-nothing flows; its pauses take no time.
//
// The home folder holds Config.ini (Intervalo 100 ms), TI.ini and
// credenciais.ini, so the norva-integra program started on the same folder
// runs the same service. Only one environment may live at a time: it installs the process's
// runtime (home folder, pauses).
#include "bench/comum/PastaTemporaria.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "tests/db/Backends.h"
#include "tools/erp-sample/AmostraERP.h"
#include "tools/platform-sandbox/PlatformSandbox.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace norva::base {
class RuntimeScope;
}

namespace norva::bench {

// The runtime of a service whose home is `home`: the real clock and no pauses.
std::unique_ptr<base::RuntimeScope> runtimeSemPausas(const std::filesystem::path& home);

// The service as its start handler builds it from the home folder, with the
// integration pass and the do-nothing flows. Raises when the start fails.
std::unique_ptr<service::TNorvaIntegraCont> iniciaServico();

class Ambiente {
 public:
  // The database, the sample tables with the company's row (series flag "N"),
  // the stand-in and the home folder. Then one tick: the schema upgrade adds
  // the integration columns and the credentials are obtained and stored, so
  // that later ticks make no request unless a document is pending.
  explicit Ambiente(const testing::Backend& backend);
  ~Ambiente();
  Ambiente(const Ambiente&) = delete;
  Ambiente& operator=(const Ambiente&) = delete;

  const testing::Backend& backend() const { return backend_; }
  service::TNorvaIntegraCont& servico() { return *servico_; }
  sandbox::PlatformSandbox& plataforma() { return *plataforma_; }
  const std::filesystem::path& home() const { return home_.caminho(); }
  const testing::BaseDeTeste& base() const { return base_; }

  // Statements on a connection of their own, committed every `porCommit`.
  void executa(const std::vector<std::string>& comandos, std::size_t porCommit = 200);

  // Adds `quantos` pending documents of `bytes` bytes each, none settled or
  // importing, numbered on from those before; all of type code `tipoEmissao`,
  // or of "0" to "3" in turn when it is empty.
  void insereDocumentos(int quantos, std::size_t bytes, const std::string& tipoEmissao = {});
  // Makes every document pending again and empties LOG_INTEGRACAO.
  void tornaPendentes();
  // The documents marked sent ("I").
  long enviados();

 private:
  const testing::Backend& backend_;
  PastaTemporaria home_{"norva-bench"};
  PastaTemporaria pastaPlataforma_{"norva-bench"};
  std::unique_ptr<base::RuntimeScope> runtime_;
  testing::BaseDeTeste base_;
  std::unique_ptr<sandbox::PlatformSandbox> plataforma_;
  std::unique_ptr<service::TNorvaIntegraCont> servico_;
  int documentos_ = 0;
};

// A document XML of about `bytes` bytes (the sample's NF-e, its additional
// information filled up) with the number `numero`.
std::string xmlDeTamanho(int numero, std::size_t bytes);

}  // namespace norva::bench
