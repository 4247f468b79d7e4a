#pragma once
// The stand-in as a process, seen from the soak: the settings it wrote into
// its folder (sandbox.env, owner-only) and its control interface over HTTPS
// with the bearer control token: faults on and off, held answers let go, the
// batches it kept.
#include "bench/comum/HomeServico.h"
#include "bench/soak/Caos.h"
#include "tools/platform-sandbox/PlatformSandbox.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace norva::bench::soak {

struct DadosPlataforma : AcessoPlataforma {
  std::string tokenControle;  // bearer value of /_sandbox/
};

// Reads `pasta`/sandbox.env once the stand-in has written all of it, waiting
// up to `limite` while `vivo` says it still runs. Raises otherwise.
DadosPlataforma aguardaPlataforma(const std::filesystem::path& pasta, std::chrono::milliseconds limite,
                                  const std::function<bool()>& vivo);

// The values of a complete sandbox.env text; false when it is not complete
// yet (its last line, SANDBOX_CHAVE_CLIENTE, is missing or unfinished).
bool leSandboxEnv(const std::string& texto, DadosPlataforma& dados);

class ControlePlataforma {
 public:
  explicit ControlePlataforma(DadosPlataforma dados) : dados_(std::move(dados)) {}

  void liga(const Falha& falha);
  void desligaRota(const std::string& rota);
  void desligaTudo();
  void liberaEsperas();
  std::vector<sandbox::Batch> lotes();

 private:
  // One request; raises on a transport error or a status other than 200.
  std::string pede(const char* metodo, const std::string& caminho, const std::string& corpo);
  DadosPlataforma dados_;
};

}  // namespace norva::bench::soak
