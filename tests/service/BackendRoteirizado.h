#pragma once
// A service control manager played from a script, for the wrapper's tests. It
// writes every call into `chamadas` in a compact form ("OpenService(Alfa, 1)",
// "QueryServiceConfig(Alfa, 0)", "Sleep(3000)"), so a test can show the order
// of the calls, and it keeps count of the handles still open. A call whose
// written form is a key of `respostas` answers that code and does nothing
// else (0: success with nothing filled in). Services move on only when the
// wrapper pauses (the Sleeper below): one scripted status per pause.
#include "base/Runtime.h"
#include "service/scm/ScmBackend.h"
#include "service/scm/ScmCodes.h"

#include "service/scm/ServiceManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norva::testing {

inline scm::ServiceStatus estado(std::uint32_t atual, std::uint32_t aceita = 0, std::uint32_t checkPoint = 0,
                                 std::uint32_t waitHint = 0) {
  scm::ServiceStatus s;
  s.serviceType = scm::codes::kWin32OwnProcess;
  s.currentState = atual;
  s.controlsAccepted = aceita;
  s.checkPoint = checkPoint;
  s.waitHint = waitHint;
  return s;
}

struct ServicoRoteirizado {
  std::string nome;
  std::string exibicao;
  std::string caminho;  // the configured binary path
  std::uint32_t tipo = scm::codes::kWin32OwnProcess;
  std::uint32_t inicio = scm::codes::kDemandStart;
  scm::ServiceStatus status = estado(scm::codes::kStopped, scm::codes::kAcceptStop);
  std::vector<std::string> dependentes;
  // What the service goes through after a start (key 0) or a control (its
  // code): the first status at once, each of the others after one pause. A
  // control without an entry is refused as the system refuses it.
  std::map<std::uint32_t, std::vector<scm::ServiceStatus>> reacoes;
  std::deque<scm::ServiceStatus> adiante;  // what comes after the next pauses
};

class BackendRoteirizado final : public scm::ScmBackend {
 public:
  static constexpr std::uint32_t kControleInvalido = 1052;
  static constexpr std::uint32_t kBytesConfig = 300;  // what a configuration needs

  std::vector<ServicoRoteirizado> servicos;
  std::map<std::string, std::uint32_t> respostas;
  std::vector<std::string> chamadas;
  bool nt = true;

  ServicoRoteirizado& servico(const std::string& nome) {
    for (auto& s : servicos)
      if (s.nome == nome) return s;
    throw std::logic_error("no scripted service " + nome);
  }

  int abertos() const {
    int n = 0;
    for (const auto& a : alvos_) n += a.aberto ? 1 : 0;
    return n;
  }

  // One pause of the wrapper: every service takes its next scripted status.
  void pausa(std::chrono::milliseconds d) {
    // A wait that never ends is a fault of the wrapper; the test must not hang on it.
    if (++pausas_ > 100) throw std::logic_error("the wrapper keeps waiting");
    chamadas.push_back("Sleep(" + std::to_string(d.count()) + ")");
    for (auto& s : servicos) {
      if (s.adiante.empty()) continue;
      s.status = s.adiante.front();
      s.adiante.pop_front();
    }
  }

  bool ntFamily() const override { return nt; }

  std::uint32_t openSCManager(const std::string& maquina, std::uint32_t acesso, scm::RawHandle& h) override {
    if (auto r = registra("OpenSCManager(" + maquina + ", " + std::to_string(acesso) + ")")) return *r;
    h = abre("manager");
    return 0;
  }

  std::uint32_t enumServicesStatus(scm::RawHandle, std::uint32_t tipo, std::uint32_t quais, std::uint32_t tamanho,
                                   std::uint32_t& precisa, std::vector<scm::ServiceEntry>& saida) override {
    if (auto r = registra("EnumServicesStatus(" + std::to_string(tipo) + ", " + std::to_string(quais) + ", " +
                          std::to_string(tamanho) + ")"))
      return *r;
    std::vector<scm::ServiceEntry> todos;
    for (const auto& s : servicos) todos.push_back({s.nome, s.exibicao, s.status});
    return entrega(todos, tamanho, precisa, saida);
  }

  std::uint32_t enumDependentServices(scm::RawHandle h, std::uint32_t quais, std::uint32_t tamanho,
                                      std::uint32_t& precisa, std::vector<scm::ServiceEntry>& saida) override {
    if (auto r = registra("EnumDependentServices(" + nomeDe(h) + ", " + std::to_string(quais) + ", " +
                          std::to_string(tamanho) + ")"))
      return *r;
    std::vector<scm::ServiceEntry> deps;
    for (const auto& d : servico(nomeDe(h)).dependentes) deps.push_back({d, d, {}});
    return entrega(deps, tamanho, precisa, saida);
  }

  std::uint32_t openService(scm::RawHandle, const std::string& nome, std::uint32_t acesso,
                            scm::RawHandle& h) override {
    if (auto r = registra("OpenService(" + nome + ", " + std::to_string(acesso) + ")")) return *r;
    servico(nome);
    h = abre(nome);
    return 0;
  }

  std::uint32_t queryServiceStatus(scm::RawHandle h, scm::ServiceStatus& status) override {
    if (auto r = registra("QueryServiceStatus(" + nomeDe(h) + ")")) return *r;
    status = servico(nomeDe(h)).status;
    return 0;
  }

  std::uint32_t queryServiceConfig(scm::RawHandle h, std::uint32_t tamanho, std::uint32_t& precisa,
                                   scm::ServiceConfig& config) override {
    if (auto r = registra("QueryServiceConfig(" + nomeDe(h) + ", " + std::to_string(tamanho) + ")")) return *r;
    const auto& s = servico(nomeDe(h));
    if (tamanho < kBytesConfig) {
      precisa = kBytesConfig;
      return scm::codes::kErrorInsufficientBuffer;
    }
    config.serviceType = s.tipo;
    config.startType = s.inicio;
    config.binaryPathName = s.caminho;
    config.serviceStartName = "LocalSystem";
    return 0;
  }

  std::uint32_t startService(scm::RawHandle h) override {
    if (auto r = registra("StartService(" + nomeDe(h) + ")")) return *r;
    return reage(servico(nomeDe(h)), 0, nullptr);
  }

  std::uint32_t controlService(scm::RawHandle h, std::uint32_t controle, scm::ServiceStatus& status) override {
    if (auto r = registra("ControlService(" + nomeDe(h) + ", " + std::to_string(controle) + ")")) return *r;
    return reage(servico(nomeDe(h)), controle, &status);
  }

  std::uint32_t changeServiceStartType(scm::RawHandle h, std::uint32_t inicio) override {
    if (auto r = registra("ChangeServiceConfig(" + nomeDe(h) + ", " + std::to_string(inicio) + ")")) return *r;
    servico(nomeDe(h)).inicio = inicio;
    return 0;
  }

  std::uint32_t lockServiceDatabase(scm::RawHandle, scm::RawHandle& lock) override {
    if (auto r = registra("LockServiceDatabase")) return *r;
    lock = abre("lock");
    return 0;
  }

  std::uint32_t unlockServiceDatabase(scm::RawHandle lock) override {
    registra("UnlockServiceDatabase");
    return fecha(lock);
  }

  std::uint32_t closeServiceHandle(scm::RawHandle h) override {
    registra("CloseServiceHandle(" + nomeDe(h) + ")");
    return fecha(h);
  }

  std::string errorText(std::uint32_t codigo) const override {
    if (codigo == scm::codes::kErrorAccessDenied) return "Access is denied";
    return "error " + std::to_string(codigo);
  }

 private:
  struct Alvo {
    std::string nome;
    bool aberto = true;
  };

  std::optional<std::uint32_t> registra(const std::string& chamada) {
    chamadas.push_back(chamada);
    const auto r = respostas.find(chamada);
    if (r == respostas.end()) return std::nullopt;
    return r->second;
  }

  scm::RawHandle abre(const std::string& nome) {
    alvos_.push_back({nome});
    return &alvos_.back();
  }

  static Alvo& alvo(scm::RawHandle h) { return *static_cast<Alvo*>(h); }
  static const std::string& nomeDe(scm::RawHandle h) { return alvo(h).nome; }

  std::uint32_t fecha(scm::RawHandle h) {
    if (!alvo(h).aberto) throw std::logic_error("handle closed twice: " + alvo(h).nome);
    alvo(h).aberto = false;
    return 0;
  }

  // Enumerations: 44 bytes per entry, as the system's records take.
  static std::uint32_t entrega(const std::vector<scm::ServiceEntry>& todos, std::uint32_t tamanho,
                               std::uint32_t& precisa, std::vector<scm::ServiceEntry>& saida) {
    const auto bytes = static_cast<std::uint32_t>(44 * todos.size());
    if (tamanho < bytes) {
      precisa = bytes;
      return scm::codes::kErrorMoreData;
    }
    saida = todos;
    return 0;
  }

  static std::uint32_t reage(ServicoRoteirizado& s, std::uint32_t chave, scm::ServiceStatus* status) {
    const auto r = s.reacoes.find(chave);
    if (r == s.reacoes.end() || r->second.empty()) return kControleInvalido;
    s.status = r->second.front();
    s.adiante.assign(r->second.begin() + 1, r->second.end());
    if (status) *status = s.status;
    return 0;
  }

  std::deque<Alvo> alvos_;  // stable addresses: the handles point at them
  int pausas_ = 0;
};

// The wrapper's pauses, handed to the scripted manager instead of slept.
class SonoRoteirizado final : public base::Sleeper {
 public:
  explicit SonoRoteirizado(BackendRoteirizado& backend) : backend_(backend) {}
  void sleep(std::chrono::milliseconds d) override { backend_.pausa(d); }

 private:
  BackendRoteirizado& backend_;
};

// What an operation raised: the message and the system's code ("(none)" when
// it raised nothing).
struct ErroScm {
  std::string mensagem = "(none)";
  std::uint32_t codigo = 0;
};

template <typename F>
ErroScm erroDe(F&& operacao) {
  try {
    operacao();
  } catch (const scm::ServiceManagerError& e) {
    return {e.what(), e.osCode()};
  }
  return {};
}

// Fixture: a scripted manager whose pauses are the wrapper's, a wrapper on it,
// and at the end the check that every handle was given back.
class ScmTest : public ::testing::Test {
 protected:
  ScmTest() {
    base::Runtime r;
    r.sleeper = std::make_shared<SonoRoteirizado>(backend);
    escopo_ = std::make_unique<base::RuntimeScope>(std::move(r));
  }
  void TearDown() override {
    gerente.reset();
    EXPECT_EQ(backend.abertos(), 0) << "handles left open";
  }

  ServicoRoteirizado& adiciona(const std::string& nome, const std::string& caminho = "C:\\x.exe") {
    ServicoRoteirizado s;
    s.nome = nome;
    s.exibicao = "Servico " + nome;
    s.caminho = caminho;
    backend.servicos.push_back(s);
    return backend.servicos.back();
  }

  // The wrapper active, with the calls of its activation forgotten.
  scm::TServiceManager& ativo() {
    gerente->SetActive(true);
    backend.chamadas.clear();
    return *gerente;
  }

  BackendRoteirizado backend;
  std::unique_ptr<scm::TServiceManager> gerente = std::make_unique<scm::TServiceManager>(backend);

 private:
  std::unique_ptr<base::RuntimeScope> escopo_;
};

}  // namespace norva::testing
