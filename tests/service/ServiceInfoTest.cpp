/*
 * Tests TServiceInfo, one entry of the service manager's list, against a scripted backend that
 * records each call as text and answers from per-service statuses, reaction lists and forced error
 * codes. Reads come from the snapshot taken with the list or, when the entry is live, from a fresh
 * status query. The configuration and the dependents are fetched once, size first, and kept.
 * Controls are checked against the accept flags before any call, waits follow the checkpoint and
 * wait hint, and SetState and SetStartType build on these. Each path, failing or not, is checked
 * to close the service handle, leaving only the manager's open.
 */
#include "service/scm/ServiceManager.h"
#include "tests/service/BackendRoteirizado.h"

#include <gtest/gtest.h>

#include <optional>

namespace norva::scm {
namespace {

using namespace codes;
using testing::erroDe;
using testing::estado;
using Chamadas = std::vector<std::string>;

// Raised by any wait whose checkpoint stops advancing, or whose service ends up in a state other
// than the one awaited.
constexpr const char* kNaoReagiu = "Service did not react within timeframe given";

// The calls that act on the service or wait for it, without the handles and
// status reads around them.
Chamadas acoes(const Chamadas& chamadas) {
  Chamadas r;
  for (const auto& c : chamadas) {
    if (c.starts_with("StartService") || c.starts_with("ControlService") || c.starts_with("Sleep")) r.push_back(c);
  }
  return r;
}

class ServiceInfoTest : public testing::ScmTest {
 protected:
  // Alfa, which starts and obeys every control at once.
  TServiceInfo& obediente(const ServiceStatus& inicial, std::deque<ServiceStatus> adiante = {}) {
    // Rebuilds the backend with Alfa alone. inicial is what the listing shows, adiante holds
    // statuses for later queries, and reacoes maps each control code (0 for a start) to the
    // statuses it leads to.
    backend.servicos.clear();
    auto& s = adiciona("Alfa");
    s.status = inicial;
    s.adiante = std::move(adiante);
    s.reacoes = {{0, {estado(kRunning, 3)}},
                 {kControlStop, {estado(kStopped, 1)}},
                 {kControlPause, {estado(kPaused, 3)}},
                 {kControlContinue, {estado(kRunning, 3)}}};
    gerente->SetActive(false);
    return ativo().GetService(0);
  }
};

// Without live mode, State and Accepts answer from the status captured with the list and make no
// backend call, even after the backend turns stopped. In live mode each read opens the service
// with query-status access (4), queries it and closes it. Codes 1 to 7 map to the seven states,
// while 0 and 8 raise Service State unknown.
TEST_F(ServiceInfoTest, StateAndAcceptsComeFromTheListUnlessLive) {
  adiciona("Alfa").status = estado(kRunning, kAcceptStop | kAcceptPauseContinue | kAcceptShutdown);
  auto& alfa = ativo().GetService(0);
  backend.servico("Alfa").status = estado(kStopped, kAcceptStop);
  EXPECT_EQ(alfa.State(), TServiceState::ssRunning);
  EXPECT_EQ(alfa.Accepts(), (TServiceAccepts{TServiceAccept::saStop, TServiceAccept::saPauseContinue,
                                             TServiceAccept::saShutdown}));
  EXPECT_EQ(backend.chamadas, Chamadas{});

  alfa.SetLive(true);
  EXPECT_EQ(alfa.Accepts(), TServiceAccepts{TServiceAccept::saStop});
  EXPECT_EQ(backend.chamadas, (Chamadas{"OpenService(Alfa, 4)", "QueryServiceStatus(Alfa)", "CloseServiceHandle(Alfa)"}));

  const std::pair<std::uint32_t, std::optional<TServiceState>> estados[] = {
      {0, std::nullopt},
      {1, TServiceState::ssStopped},
      {2, TServiceState::ssStartPending},
      {3, TServiceState::ssStopPending},
      {4, TServiceState::ssRunning},
      {5, TServiceState::ssContinuePending},
      {6, TServiceState::ssPausePending},
      {7, TServiceState::ssPaused},
      {8, std::nullopt},
  };
  for (const auto& [codigo, esperado] : estados) {
    backend.servico("Alfa").status.currentState = codigo;
    std::optional<TServiceState> lido;
    const auto erro = erroDe([&] { lido = alfa.State(); });
    EXPECT_EQ(lido, esperado) << codigo;
    EXPECT_EQ(erro.mensagem, esperado ? "(none)" : "Service State unknown") << codigo;
  }
}

// The service is opened with query-config access (1). The first QueryServiceConfig passes a
// zero-sized buffer to learn the size, and the second reads with that size. One read serves
// OwnProcess, Interactive, StartType and BinaryPath. The interactive bit is reported apart from
// own or shared process, and the path keeps its quotes and arguments.
TEST_F(ServiceInfoTest, TheConfigurationIsReadSizeFirstAndKeptUnlessLive) {
  struct Caso {
    std::uint32_t tipo;
    std::uint32_t inicio;
    bool ownProcess;
    bool interactive;
    TServiceStartup startType;
  };
  const Caso casos[] = {
      {kWin32OwnProcess, kAutoStart, true, false, TServiceStartup::ssAutomatic},
      {kWin32ShareProcess, kDemandStart, false, false, TServiceStartup::ssManual},
      {kWin32OwnProcess | kInteractiveProcess, kDisabled, true, true, TServiceStartup::ssDisabled},
      {kWin32ShareProcess | kInteractiveProcess, kAutoStart, false, true, TServiceStartup::ssAutomatic},
  };
  for (const auto& c : casos) {
    backend.servicos.clear();
    auto& s = adiciona("Alfa", "\"C:\\Norva\\x.exe\" -svc");
    s.tipo = c.tipo;
    s.inicio = c.inicio;
    gerente->SetActive(false);
    auto& alfa = ativo().GetService(0);
    EXPECT_EQ(alfa.OwnProcess(), c.ownProcess) << c.tipo;
    EXPECT_EQ(alfa.Interactive(), c.interactive) << c.tipo;
    EXPECT_EQ(alfa.StartType(), c.startType) << c.tipo;
    EXPECT_EQ(alfa.BinaryPath(), "\"C:\\Norva\\x.exe\" -svc");  // as stored
    EXPECT_EQ(backend.chamadas, (Chamadas{"OpenService(Alfa, 1)", "QueryServiceConfig(Alfa, 0)",
                                          "QueryServiceConfig(Alfa, 300)", "CloseServiceHandle(Alfa)"}));
  }
  // The kept configuration hides the backend's new path until the entry goes live.
  auto& alfa = gerente->GetService(0);
  backend.servico("Alfa").caminho = "C:\\y.exe";
  EXPECT_EQ(alfa.BinaryPath(), "\"C:\\Norva\\x.exe\" -svc");
  alfa.SetLive(true);
  EXPECT_EQ(alfa.BinaryPath(), "C:\\y.exe");
}

// A failed read raises with the system code, or with 0 for the code's own checks. A size call that
// succeeds means nothing fit, and boot or system start types (0 and 1) have no TServiceStartup.
// The handle is closed in each case and nothing is kept, so the next BinaryPath reads again and
// succeeds.
TEST_F(ServiceInfoTest, AConfigurationThatCannotBeReadRaisesAndIsAskedAgainNextTime) {
  struct Caso {
    const char* descricao;
    std::map<std::string, std::uint32_t> respostas;
    std::uint32_t inicio;
    const char* mensagem;
    std::uint32_t codigo;
  };
  const Caso casos[] = {
      {"open refused", {{"OpenService(Alfa, 1)", kErrorAccessDenied}}, kAutoStart,
       "System error 5: Access is denied", kErrorAccessDenied},
      {"size call answers another error", {{"QueryServiceConfig(Alfa, 0)", kErrorAccessDenied}}, kAutoStart,
       "System error 5: Access is denied", kErrorAccessDenied},
      {"size call succeeds", {{"QueryServiceConfig(Alfa, 0)", 0}}, kAutoStart,
       "Internal error: the configuration of Alfa fit no buffer", 0},
      {"second call fails", {{"QueryServiceConfig(Alfa, 300)", 1}}, kAutoStart, "System error 1: error 1", 1},
      {"boot start type", {}, 0, "Service Start Type unknown", 0},
      {"system start type", {}, 1, "Service Start Type unknown", 0},
  };
  for (const auto& c : casos) {
    backend.servicos.clear();
    adiciona("Alfa", "C:\\a").inicio = c.inicio;
    gerente->SetActive(false);
    auto& alfa = ativo().GetService(0);
    backend.respostas = c.respostas;
    const auto erro = erroDe([&] { alfa.BinaryPath(); });
    EXPECT_EQ(erro.mensagem, c.mensagem) << c.descricao;
    EXPECT_EQ(erro.codigo, c.codigo) << c.descricao;
    EXPECT_EQ(backend.abertos(), 1) << c.descricao;  // the manager alone
    backend.respostas.clear();
    backend.servico("Alfa").inicio = kAutoStart;
    EXPECT_EQ(alfa.BinaryPath(), "C:\\a") << c.descricao;
  }
}

// Stop, pause and continue raise without touching the backend when their accept flag is missing,
// while a start needs no flag. Each opens the service with only the right it needs (16 start, 32
// stop, 64 pause or continue), and without a wait it queries no status.
TEST_F(ServiceInfoTest, AControlIsSentOnlyWhenTheServiceAcceptsIt) {
  struct Caso {
    const char* descricao;
    std::uint32_t aceita;
    std::function<void(TServiceInfo&)> opera;
    const char* mensagem;  // nullptr: sent
    Chamadas chamadas;
  };
  const Caso casos[] = {
      {"stop refused", kAcceptPauseContinue | kAcceptShutdown, [](TServiceInfo& s) { s.ServiceStop(false); },
       "Service cannot be Stopped", {}},
      {"pause refused", kAcceptStop, [](TServiceInfo& s) { s.ServicePause(false); }, "Service cannot be paused", {}},
      {"continue refused", kAcceptStop, [](TServiceInfo& s) { s.ServiceContinue(false); },
       "Service cannot be continued", {}},
      {"stop", kAcceptStop, [](TServiceInfo& s) { s.ServiceStop(false); }, nullptr,
       {"OpenService(Alfa, 32)", "ControlService(Alfa, 1)", "CloseServiceHandle(Alfa)"}},
      {"pause", kAcceptPauseContinue, [](TServiceInfo& s) { s.ServicePause(false); }, nullptr,
       {"OpenService(Alfa, 64)", "ControlService(Alfa, 2)", "CloseServiceHandle(Alfa)"}},
      {"continue", kAcceptPauseContinue, [](TServiceInfo& s) { s.ServiceContinue(false); }, nullptr,
       {"OpenService(Alfa, 64)", "ControlService(Alfa, 3)", "CloseServiceHandle(Alfa)"}},
      {"start", 0, [](TServiceInfo& s) { s.ServiceStart(false); }, nullptr,
       {"OpenService(Alfa, 16)", "StartService(Alfa)", "CloseServiceHandle(Alfa)"}},
  };
  for (const auto& c : casos) {
    auto& alfa = obediente(estado(kRunning, c.aceita));
    const auto erro = erroDe([&] { c.opera(alfa); });
    EXPECT_EQ(erro.mensagem, c.mensagem ? c.mensagem : "(none)") << c.descricao;
    EXPECT_EQ(backend.chamadas, c.chamadas) << c.descricao;
  }
  // A control the service refuses at the system's level.
  auto& alfa = obediente(estado(kRunning, kAcceptStop));
  // With the stop reaction removed the backend refuses the control: its code reaches the caller
  // and the handle is still closed.
  backend.servico("Alfa").reacoes.erase(kControlStop);
  EXPECT_EQ(erroDe([&] { alfa.ServiceStop(true); }).codigo, testing::BackendRoteirizado::kControleInvalido);
  EXPECT_EQ(backend.abertos(), 1);
}

// Waiting adds query-status access to the start right (20 = 16 + 4). After the action, each status
// query sleeps the wait hint, or 5000 ms when the hint is 0, as long as the checkpoint moves 0, 1,
// 2. Reaching running ends the wait with no further sleep.
TEST_F(ServiceInfoTest, AWaitSleepsTheWaitHintOrFiveSecondsAsLongAsTheCheckpointAdvances) {
  auto& alfa = obediente(estado(kStopped, kAcceptStop));
  backend.servico("Alfa").reacoes[0] = {estado(kStartPending, 0, 0, 3000), estado(kStartPending, 0, 1, 0),
                                        estado(kStartPending, 0, 2, 0), estado(kRunning, kAcceptStop)};
  alfa.ServiceStart(true);
  EXPECT_EQ(backend.chamadas,
            (Chamadas{"OpenService(Alfa, 20)", "StartService(Alfa)", "QueryServiceStatus(Alfa)", "Sleep(3000)",
                      "QueryServiceStatus(Alfa)", "Sleep(5000)", "QueryServiceStatus(Alfa)", "Sleep(5000)",
                      "QueryServiceStatus(Alfa)", "CloseServiceHandle(Alfa)"}));
  EXPECT_EQ(alfa.State(), TServiceState::ssRunning);
}

// In the first case the second query repeats checkpoint 3, so the wait raises after one sleep even
// though the next status would be stopped. In the second the checkpoint advances but the service
// lands on stopped, not running. In the third the checkpoint falls from 5 to 4 after a 5000 ms
// sleep for the zero hint.
TEST_F(ServiceInfoTest, AWaitWhoseCheckpointStallsRaises) {
  struct Caso {
    const char* descricao;
    std::function<void(TServiceInfo&)> opera;
    std::uint32_t reacao;
    std::vector<ServiceStatus> passos;
    Chamadas acoes;
  };
  const Caso casos[] = {
      {"stop pending, checkpoint stays", [](TServiceInfo& s) { s.ServiceStop(true); }, kControlStop,
       {estado(kStopPending, 0, 3, 2000), estado(kStopPending, 0, 3, 2000), estado(kStopped)},
       {"ControlService(Alfa, 1)", "Sleep(2000)"}},
      {"start falls back to stopped", [](TServiceInfo& s) { s.ServiceStart(true); }, 0,
       {estado(kStartPending, 0, 1, 1000), estado(kStartPending, 0, 2, 1000), estado(kStopped)},
       {"StartService(Alfa)", "Sleep(1000)", "Sleep(1000)"}},
      {"pause pending, checkpoint goes back", [](TServiceInfo& s) { s.ServicePause(true); }, kControlPause,
       {estado(kPausePending, 0, 5, 0), estado(kPausePending, 0, 4, 0)}, {"ControlService(Alfa, 2)", "Sleep(5000)"}},
  };
  for (const auto& c : casos) {
    auto& alfa = obediente(estado(kRunning, kAcceptStop | kAcceptPauseContinue));
    backend.servico("Alfa").reacoes[c.reacao] = c.passos;
    EXPECT_EQ(erroDe([&] { c.opera(alfa); }).mensagem, kNaoReagiu) << c.descricao;
    EXPECT_EQ(acoes(backend.chamadas), c.acoes) << c.descricao;
    EXPECT_EQ(backend.abertos(), 1) << c.descricao;
  }
}

// Each case starts from a status with checkpoint 1 and wait hint 1000, followed by the state a
// pending service is heading to. A pending service is waited for (one 1000 ms sleep) before the
// actions are chosen, so stop pending to stopped only waits. From stopped, paused takes a start
// and then a pause.
TEST_F(ServiceInfoTest, SettingTheStateLetsAPendingServiceArriveThenActs) {
  using enum TServiceState;
  struct Caso {
    std::uint32_t atual;
    TServiceState desejado;
    Chamadas acoes;
  };
  const Caso casos[] = {
      {kStopped, ssRunning, {"StartService(Alfa)"}},
      {kRunning, ssRunning, {}},
      {kPaused, ssRunning, {"ControlService(Alfa, 3)"}},
      {kStopped, ssPaused, {"StartService(Alfa)", "ControlService(Alfa, 2)"}},
      {kRunning, ssPaused, {"ControlService(Alfa, 2)"}},
      {kPaused, ssPaused, {}},
      {kStopped, ssStopped, {}},
      {kRunning, ssStopped, {"ControlService(Alfa, 1)"}},
      {kPaused, ssStopped, {"ControlService(Alfa, 1)"}},
      // pending: wait for the state it is heading to, then act from there
      {kStartPending, ssStopped, {"Sleep(1000)", "ControlService(Alfa, 1)"}},
      {kContinuePending, ssPaused, {"Sleep(1000)", "ControlService(Alfa, 2)"}},
      {kStopPending, ssRunning, {"Sleep(1000)", "StartService(Alfa)"}},
      {kPausePending, ssRunning, {"Sleep(1000)", "ControlService(Alfa, 3)"}},
      {kStopPending, ssStopped, {"Sleep(1000)"}},
  };
  for (const auto& c : casos) {
    // Start and continue pending head to running, stop pending to stopped and pause pending to
    // paused; settled states stay as they are.
    const std::uint32_t destino = c.atual == kStartPending || c.atual == kContinuePending ? kRunning
                                  : c.atual == kStopPending                              ? kStopped
                                  : c.atual == kPausePending                             ? kPaused
                                                                                         : c.atual;
    auto& alfa = obediente(estado(c.atual, 3, 1, 1000), {estado(destino, 3)});
    alfa.SetState(c.desejado);
    const auto descricao = std::to_string(c.atual) + " -> " + std::to_string(static_cast<int>(c.desejado));
    EXPECT_EQ(acoes(backend.chamadas), c.acoes) << descricao;
    alfa.SetLive(true);
    EXPECT_EQ(alfa.State(), c.desejado) << descricao;
  }
}

// Pending states are refused before any backend call.
TEST_F(ServiceInfoTest, ATransitionalStateCannotBeSet) {
  using enum TServiceState;
  for (auto desejado : {ssStartPending, ssStopPending, ssContinuePending, ssPausePending}) {
    auto& alfa = obediente(estado(kStopped, 3));
    EXPECT_EQ(erroDe([&] { alfa.SetState(desejado); }).mensagem, "Cannot set a transitional state in TServiceInfo.");
    EXPECT_EQ(backend.chamadas, Chamadas{});
  }
}

// When the pause after the start fails, either because running Alfa does not accept it or because
// the backend refuses it with 1052, the service is stopped again and the pause error, not the
// stop's, is raised.
TEST_F(ServiceInfoTest, PausedAskedOfAStoppedServiceThatCannotPauseLeavesItStoppedWithThePauseError) {
  struct Caso {
    const char* descricao;
    std::uint32_t aceitaRodando;  // what the service accepts once running
    const char* mensagem;
    Chamadas acoes;
  };
  const Caso casos[] = {
      {"pause not accepted", kAcceptStop, "Service cannot be paused", {"StartService(Alfa)", "ControlService(Alfa, 1)"}},
      {"pause refused by the system", kAcceptStop | kAcceptPauseContinue, "System error 1052: error 1052",
       {"StartService(Alfa)", "ControlService(Alfa, 2)", "ControlService(Alfa, 1)"}},
  };
  for (const auto& c : casos) {
    auto& alfa = obediente(estado(kStopped, 0));
    auto& s = backend.servico("Alfa");
    s.reacoes[0] = {estado(kRunning, c.aceitaRodando)};
    s.reacoes.erase(kControlPause);
    EXPECT_EQ(erroDe([&] { alfa.SetState(TServiceState::ssPaused); }).mensagem, c.mensagem) << c.descricao;
    EXPECT_EQ(acoes(backend.chamadas), c.acoes) << c.descricao;
    EXPECT_EQ(s.status.currentState, kStopped) << c.descricao;
  }
}

// SetStartType reads the configuration first and does nothing more when the type already matches,
// even where locking is not allowed. Otherwise it needs AllowLocking and takes the database lock
// unless the caller holds it. It then opens with change-config access (2), writes the start code
// (2 automatic, 4 disabled) and closes. A lock it took is released even when the change is
// refused, and a lock held before stays held.
TEST_F(ServiceInfoTest, TheStartTypeChangesUnderTheDatabaseLock) {
  const Chamadas leitura = {"OpenService(Alfa, 1)", "QueryServiceConfig(Alfa, 0)", "QueryServiceConfig(Alfa, 300)",
                            "CloseServiceHandle(Alfa)"};
  struct Caso {
    const char* descricao;
    bool permiteTrava;
    bool travadoAntes;
    TServiceStartup desejado;
    std::map<std::string, std::uint32_t> respostas;
    const char* mensagem;
    Chamadas depoisDaLeitura;
    std::uint32_t inicioFinal;
  };
  const Caso casos[] = {
      {"manual to disabled", true, false, TServiceStartup::ssDisabled, {}, "(none)",
       {"LockServiceDatabase", "OpenService(Alfa, 2)", "ChangeServiceConfig(Alfa, 4)", "CloseServiceHandle(Alfa)",
        "UnlockServiceDatabase"},
       kDisabled},
      {"manual to automatic", true, false, TServiceStartup::ssAutomatic, {}, "(none)",
       {"LockServiceDatabase", "OpenService(Alfa, 2)", "ChangeServiceConfig(Alfa, 2)", "CloseServiceHandle(Alfa)",
        "UnlockServiceDatabase"},
       kAutoStart},
      {"already manual", false, false, TServiceStartup::ssManual, {}, "(none)", {}, kDemandStart},
      {"the caller's lock stays", true, true, TServiceStartup::ssDisabled, {}, "(none)",
       {"OpenService(Alfa, 2)", "ChangeServiceConfig(Alfa, 4)", "CloseServiceHandle(Alfa)"}, kDisabled},
      {"change refused", true, false, TServiceStartup::ssDisabled, {{"ChangeServiceConfig(Alfa, 4)", kErrorAccessDenied}},
       "System error 5: Access is denied",
       {"LockServiceDatabase", "OpenService(Alfa, 2)", "ChangeServiceConfig(Alfa, 4)", "CloseServiceHandle(Alfa)",
        "UnlockServiceDatabase"},
       kDemandStart},
      {"locking not allowed", false, false, TServiceStartup::ssDisabled, {},
       "Locking of the service manager not allowed!", {}, kDemandStart},
  };
  for (const auto& c : casos) {
    backend.servicos.clear();
    adiciona("Alfa", "C:\\a");
    gerente->SetActive(false);
    gerente->SetAllowLocking(c.permiteTrava);
    auto& alfa = ativo().GetService(0);
    if (c.travadoAntes) {
      gerente->LockDatabase();
      backend.chamadas.clear();
    }
    backend.respostas = c.respostas;
    EXPECT_EQ(erroDe([&] { alfa.SetStartType(c.desejado); }).mensagem, c.mensagem) << c.descricao;
    Chamadas esperadas = leitura;
    esperadas.insert(esperadas.end(), c.depoisDaLeitura.begin(), c.depoisDaLeitura.end());
    EXPECT_EQ(backend.chamadas, esperadas) << c.descricao;
    EXPECT_EQ(backend.servico("Alfa").inicio, c.inicioFinal) << c.descricao;
    EXPECT_EQ(gerente->Locked(), c.travadoAntes) << c.descricao;
    backend.respostas.clear();
  }
}

// Alfa lists Gama and then beta. The dependents are matched by name regardless of case, kept in
// that order, and returned as the same objects the manager lists. One open with enumerate access
// (8) and two EnumDependentServices calls, one sizing and one reading, serve every DependentCount
// and GetDependent. An index below 0 or at the count or above raises.
TEST_F(ServiceInfoTest, DependentsAreSearchedOnceAndAreEntriesOfTheSameList) {
  adiciona("Alfa").dependentes = {"Gama", "beta"};
  adiciona("Beta");
  adiciona("Gama");
  adiciona("Delta").dependentes = {"Omega"};
  auto& g = ativo();
  auto& alfa = g.GetService(0);
  EXPECT_EQ(alfa.DependentCount(), 2);
  EXPECT_EQ(&alfa.GetDependent(0), &g.GetService(2));
  EXPECT_EQ(&alfa.GetDependent(1), &g.GetService(1));
  EXPECT_EQ(erroDe([&] { alfa.GetDependent(2); }).mensagem, "Index out of bounds");
  EXPECT_EQ(erroDe([&] { alfa.GetDependent(-1); }).mensagem, "Index out of bounds");
  EXPECT_EQ(backend.chamadas, (Chamadas{"OpenService(Alfa, 8)", "EnumDependentServices(Alfa, 3, 0)",
                                        "EnumDependentServices(Alfa, 3, 88)", "CloseServiceHandle(Alfa)"}));

  // None: the size call is enough.
  backend.chamadas.clear();
  // With no dependents, the sizing call alone settles the count.
  EXPECT_EQ(g.GetService(1).DependentCount(), 0);
  EXPECT_EQ(backend.chamadas, (Chamadas{"OpenService(Beta, 8)", "EnumDependentServices(Beta, 3, 0)",
                                        "CloseServiceHandle(Beta)"}));

  // A dependent missing from the list.
  EXPECT_EQ(erroDe([&] { g.GetService(3).DependentCount(); }).mensagem, "Service not found");
  // A sizing call that fails raises its system code, and the service handle is still closed.
  backend.respostas = {{"EnumDependentServices(Gama, 3, 0)", kErrorAccessDenied}};
  EXPECT_EQ(erroDe([&] { g.GetService(2).DependentCount(); }).codigo, kErrorAccessDenied);
  EXPECT_EQ(backend.abertos(), 1);
}

}  // namespace
}  // namespace norva::scm
