/*
 * Drives TServiceManager and the free functions registeredNames and entriesForExecutable against
 * BackendRoteirizado. That backend records each call as text in chamadas, answers the error codes
 * that respostas maps to that text, and counts handles still open through abertos(). Entries are
 * added with adiciona and the manager is activated with ativo. The tests assert exact call
 * sequences. Activation opens the manager and then enumerates with a size call followed by a
 * buffer call. After that, lookups run from the list built at activation unless a configuration
 * has to be read.
 */
#include "service/scm/SelfNaming.h"
#include "service/scm/ServiceManager.h"
#include "tests/service/BackendRoteirizado.h"

#include <gtest/gtest.h>

namespace norva::scm {
namespace {

using codes::kErrorAccessDenied;
using codes::kErrorMoreData;
using testing::BackendRoteirizado;
using testing::erroDe;
using Chamadas = std::vector<std::string>;

class ServiceManagerTest : public testing::ScmTest {};

TEST_F(ServiceManagerTest, ActivationConnectsThenListsEveryServiceSizeFirst) {
  adiciona("Alfa").status = testing::estado(codes::kRunning);
  adiciona("Beta");
  gerente->SetActive(true);
  EXPECT_TRUE(gerente->Active());
  // connect + enumerate rights; Win32 services (0x30) in every state (3)
  EXPECT_EQ(backend.chamadas, (Chamadas{"OpenSCManager(, 5)", "EnumServicesStatus(48, 3, 0)",
                                        "EnumServicesStatus(48, 3, 88)"}));
  ASSERT_EQ(gerente->ServiceCount(), 2);
  EXPECT_EQ(gerente->GetService(0).ServiceName(), "Alfa");
  EXPECT_EQ(gerente->GetService(0).DisplayName(), "Servico Alfa");
  EXPECT_EQ(gerente->GetService(0).State(), TServiceState::ssRunning);
  EXPECT_EQ(gerente->GetService(1).Index(), 1);
  EXPECT_EQ(gerente->GetService(1).State(), TServiceState::ssStopped);

  backend.chamadas.clear();
  gerente->SetActive(true);  // already active: nothing
  EXPECT_EQ(backend.chamadas, Chamadas{});
  // Deactivating closes only the manager handle and empties the list, so ServiceCount drops to 0.
  gerente->SetActive(false);
  EXPECT_FALSE(gerente->Active());
  EXPECT_EQ(gerente->ServiceCount(), 0);
  EXPECT_EQ(backend.chamadas, Chamadas{"CloseServiceHandle(manager)"});

  // Another machine, and the right to lock.
  gerente->SetMachineName("SERVIDOR2");
  // Both settings may change only while inactive. With locking allowed the access passed to
  // OpenSCManager rises from 5 to 13, and the machine name is passed as given.
  gerente->SetAllowLocking(true);
  backend.chamadas.clear();
  gerente->SetActive(true);
  EXPECT_EQ(backend.chamadas.front(), "OpenSCManager(SERVIDOR2, 13)");
}

// Every failure raises with the system code and message, leaves Active false and closes the
// manager handle it opened, so abertos() is 0. A size call that answers anything but the more-data
// code is itself the failure. A failing second call raises its own code, even when that code is
// the more-data one.
TEST_F(ServiceManagerTest, AFailedActivationRaisesAndLeavesTheManagerInactive) {
  struct Caso {
    const char* nome;
    bool nt;
    std::map<std::string, std::uint32_t> respostas;
    const char* mensagem;
    std::uint32_t codigo;
  };
  // Outside the NT family activation raises with code 0 and its own message.
  const Caso casos[] = {
      {"outside the NT family", false, {}, "This program only works on Windows NT, 2000 or XP", 0},
      {"manager refused", true, {{"OpenSCManager(, 5)", kErrorAccessDenied}}, "System error 5: Access is denied", 5},
      {"size call answers another error", true, {{"EnumServicesStatus(48, 3, 0)", kErrorAccessDenied}},
       "System error 5: Access is denied", 5},
      {"second call fails", true, {{"EnumServicesStatus(48, 3, 44)", kErrorMoreData}}, "System error 234: error 234",
       kErrorMoreData},
  };
  adiciona("Alfa");
  for (const auto& c : casos) {
    backend.nt = c.nt;
    backend.respostas = c.respostas;
    const auto erro = erroDe([&] { gerente->SetActive(true); });
    EXPECT_EQ(erro.mensagem, c.mensagem) << c.nome;
    EXPECT_EQ(erro.codigo, c.codigo) << c.nome;
    EXPECT_FALSE(gerente->Active()) << c.nome;
    EXPECT_EQ(backend.abertos(), 0) << c.nome;
  }
  // A size call that succeeds: nothing installed.
  backend.nt = true;
  // A zero answer to the size call means nothing to enumerate: the manager becomes active with an
  // empty list even though Alfa exists in the backend.
  backend.respostas = {{"EnumServicesStatus(48, 3, 0)", 0}};
  gerente->SetActive(true);
  EXPECT_TRUE(gerente->Active());
  EXPECT_EQ(gerente->ServiceCount(), 0);
}

// Each setter raises while active and succeeds once inactive. erroDe reports "(none)" when nothing
// is thrown, so the changes made while inactive are the ones that remain.
TEST_F(ServiceManagerTest, SettingsOfTheConnectionCannotChangeWhileActive) {
  struct Caso {
    const char* mensagem;
    std::function<void(TServiceManager&)> muda;
  };
  const Caso casos[] = {
      {"Cannot change machine name while active", [](TServiceManager& g) { g.SetMachineName("OUTRA"); }},
      {"Cannot change allow locking while active", [](TServiceManager& g) { g.SetAllowLocking(true); }},
  };
  for (const auto& c : casos) {
    ativo();
    EXPECT_EQ(erroDe([&] { c.muda(*gerente); }).mensagem, c.mensagem);
    gerente->SetActive(false);
    EXPECT_EQ(erroDe([&] { c.muda(*gerente); }).mensagem, "(none)") << c.mensagem;
  }
  EXPECT_EQ(gerente->MachineName(), "OUTRA");
  EXPECT_TRUE(gerente->AllowLocking());
  // Rebuilding the list needs an active manager, and the loop left it inactive.
  EXPECT_EQ(erroDe([&] { gerente->RebuildServicesList(); }).mensagem, "BuildServicesList only works when active");
  EXPECT_EQ(erroDe([&] { gerente->DeleteService(0); }).mensagem, "Not implemented");
}

// Lookups are served from the list read at activation, so no backend call is made. Indices run
// from 0 to ServiceCount()-1. Name matching ignores only letter case: a trailing blank is not
// trimmed.
TEST_F(ServiceManagerTest, EntriesAreFoundByIndexAndByNameWithoutRegardToCase) {
  adiciona("Alfa");
  adiciona("Beta");
  auto& g = ativo();
  struct Caso {
    const char* descricao;
    std::function<TServiceInfo&()> busca;
    const char* esperado;  // service name, or the error
  };
  const Caso casos[] = {
      {"first index", [&]() -> TServiceInfo& { return g.GetService(0); }, "Alfa"},
      {"last index", [&]() -> TServiceInfo& { return g.GetService(1); }, "Beta"},
      {"index -1", [&]() -> TServiceInfo& { return g.GetService(-1); }, "Index out of bounds"},
      {"index ServiceCount", [&]() -> TServiceInfo& { return g.GetService(2); }, "Index out of bounds"},
      {"name in other case", [&]() -> TServiceInfo& { return g.GetServiceByName("bETA"); }, "Beta"},
      {"name with a blank", [&]() -> TServiceInfo& { return g.GetServiceByName("Beta "); }, "Service not found"},
      {"unknown name", [&]() -> TServiceInfo& { return g.GetServiceByName("Gama"); }, "Service not found"},
  };
  for (const auto& c : casos) {
    std::string achado;
    const auto erro = erroDe([&] { achado = c.busca().ServiceName(); });
    // A successful lookup fills achado; an empty one means the lambda threw, so the error message
    // is compared instead.
    EXPECT_EQ(achado.empty() ? erro.mensagem : achado, c.esperado) << c.descricao;
  }
  EXPECT_EQ(backend.chamadas, Chamadas{});  // the list answers: nothing is asked again
}

// The stored path and the one sought are compared as whole strings, ignoring letter case, accented
// letters included. Quotes, an argument or a prefix give no match. With two matching entries the
// first in enumeration order wins: S1, not S2.
TEST_F(ServiceManagerTest, BinaryPathsMatchWholeAndOnlyLetterCaseIsForgiven) {
  struct Caso {
    const char* descricao;
    std::vector<std::string> caminhos;  // of the entries Alfa, Beta, ... in enumeration order
    const char* procurado;
    const char* esperado;  // the entry found, or the error
  };
  const Caso casos[] = {
      {"same path", {"C:\\Norva\\x.exe"}, "C:\\Norva\\x.exe", "S0"},
      {"letter case differs", {"c:\\NORVA\\X.EXE"}, "C:\\Norva\\x.exe", "S0"},
      {"accented letters in other case", {"C:\\SERVIÇOS\\X.EXE"}, "C:\\Serviços\\x.exe", "S0"},
      {"stored in quotes", {"\"C:\\Norva\\x.exe\""}, "C:\\Norva\\x.exe", "Service not found"},
      {"stored with an argument", {"C:\\Norva\\x.exe /svc"}, "C:\\Norva\\x.exe", "Service not found"},
      {"a prefix of the stored path", {"C:\\Norva\\x.exe"}, "C:\\Norva\\x", "Service not found"},
      {"other folder", {"C:\\Norva2\\x.exe"}, "C:\\Norva\\x.exe", "Service not found"},
      {"two entries with one path", {"C:\\a.exe", "C:\\Norva\\x.exe", "c:\\norva\\x.exe"}, "C:\\Norva\\x.exe", "S1"},
  };
  for (const auto& c : casos) {
    backend.servicos.clear();
    // Entries are named S0, S1, ... by position, so the expected name gives the index of the
    // match.
    for (std::size_t i = 0; i < c.caminhos.size(); ++i) adiciona("S" + std::to_string(i), c.caminhos[i]);
    auto& g = ativo();
    std::string achado;
    const auto erro = erroDe([&] { achado = g.GetBinaryPathByName(c.procurado).ServiceName(); });
    EXPECT_EQ(achado.empty() ? erro.mensagem : achado, c.esperado) << c.descricao;
    // Deactivating lets the next ativo() enumerate the rebuilt backend list.
    gerente->SetActive(false);
  }
}

// Each entry's path is read on demand: open the service, query with zero size, query again with
// the reported size (300 here), then close. The search stops at the first match, so Gama is never
// opened.
TEST_F(ServiceManagerTest, TheSearchReadsConfigurationsInOrderAndStopsAtTheFirstItCannotRead) {
  adiciona("Alfa", "C:\\a.exe");
  adiciona("Beta", "C:\\b.exe");
  adiciona("Gama", "C:\\g.exe");
  auto& g = ativo();
  EXPECT_EQ(g.GetBinaryPathByName("C:\\b.exe").ServiceName(), "Beta");
  EXPECT_EQ(backend.chamadas,
            (Chamadas{"OpenService(Alfa, 1)", "QueryServiceConfig(Alfa, 0)", "QueryServiceConfig(Alfa, 300)",
                      "CloseServiceHandle(Alfa)", "OpenService(Beta, 1)", "QueryServiceConfig(Beta, 0)",
                      "QueryServiceConfig(Beta, 300)", "CloseServiceHandle(Beta)"}));

  // Beta's configuration cannot be read: a match after it is never reached,
  // one before it is.
  gerente->SetActive(false);
  // A failure to open Beta raises out of the search with its code. So Gama, after it, is never
  // reached, while Alfa, before it, is still found. No service handle is left open on either path.
  backend.respostas = {{"OpenService(Beta, 1)", kErrorAccessDenied}};
  ativo();
  const auto erro = erroDe([&] { gerente->GetBinaryPathByName("C:\\g.exe"); });
  EXPECT_EQ(erro.mensagem, "System error 5: Access is denied");
  EXPECT_EQ(erro.codigo, kErrorAccessDenied);
  EXPECT_EQ(gerente->GetBinaryPathByName("C:\\a.exe").ServiceName(), "Alfa");
  EXPECT_EQ(backend.abertos(), 1);  // the manager alone
}

// LockDatabase raises before any backend call unless AllowLocking was set, and that can only
// happen while inactive. A second lock while one is held makes no call, and deactivating releases
// a held lock before closing the manager.
TEST_F(ServiceManagerTest, TheDatabaseLockNeedsAllowLockingAndEndsWithTheConnection) {
  ativo();
  EXPECT_EQ(erroDe([&] { gerente->LockDatabase(); }).mensagem, "Locking of the service manager not allowed!");
  EXPECT_EQ(backend.chamadas, Chamadas{});

  gerente->SetActive(false);
  gerente->SetAllowLocking(true);
  ativo();
  gerente->LockDatabase();
  gerente->LockDatabase();  // held already
  EXPECT_TRUE(gerente->Locked());
  gerente->UnlockDatabase();
  EXPECT_FALSE(gerente->Locked());
  gerente->LockDatabase();
  gerente->SetActive(false);
  EXPECT_EQ(backend.chamadas, (Chamadas{"LockServiceDatabase", "UnlockServiceDatabase", "LockServiceDatabase",
                                        "UnlockServiceDatabase", "CloseServiceHandle(manager)"}));

  // A failed lock raises with the backend's code and leaves Locked false.
  backend.respostas = {{"LockServiceDatabase", 1055}};
  ativo();
  EXPECT_EQ(erroDe([&] { gerente->LockDatabase(); }).codigo, 1055u);
  EXPECT_FALSE(gerente->Locked());
}

// registeredNames opens its own connection and returns the service and display names of the entry
// whose path is the executable's, or nullopt. A stored path matches if it equals the executable's
// path ignoring case, or is that path wrapped in exactly one pair of quotes. An argument, doubled
// quotes or a quote on one side do not match. Failing to open the manager or to read an earlier
// entry yields nullopt rather than raising, and every handle is closed either way.
TEST_F(ServiceManagerTest, SelfNamingTakesTheNamesOfTheEntryOfItsOwnExecutable) {
  const std::string proprio = "C:\\Norva\\Empresa01\\NorvaIntegra.exe";
  struct Caso {
    const char* descricao;
    std::string caminhoRegistrado;  // of the entry "Empresa01", second in the list
    std::map<std::string, std::uint32_t> respostas;
    bool achado;
  };
  const Caso casos[] = {
      {"registered path differs only in case", "c:\\norva\\EMPRESA01\\norvaintegra.EXE", {}, true},
      // Windows Installer registers a service's path quoted, and install
      // quotes a path with a space: both name their copy.
      {"registered path in quotes", "\"" + proprio + "\"", {}, true},
      {"in quotes, letter case aside", "\"c:\\norva\\empresa01\\NORVAINTEGRA.exe\"", {}, true},
      {"in quotes with an argument", "\"" + proprio + "\" run", {}, false},
      {"quoted twice", "\"\"" + proprio + "\"\"", {}, false},
      {"a quote on one side", "\"" + proprio, {}, false},
      {"not registered", "C:\\Norva\\Empresa02\\NorvaIntegra.exe", {}, false},
      {"no access to the manager", proprio, {{"OpenSCManager(, 5)", kErrorAccessDenied}}, false},
      {"an entry before it cannot be read", proprio, {{"OpenService(Outro, 1)", kErrorAccessDenied}}, false},
  };
  for (const auto& c : casos) {
    backend.servicos.clear();
    adiciona("Outro", "C:\\Outro\\outro.exe");
    adiciona("Empresa01", c.caminhoRegistrado).exibicao = "NORVA Empresa 01";
    backend.respostas = c.respostas;
    backend.chamadas.clear();
    const auto nomes = registeredNames(backend, proprio);
    ASSERT_EQ(nomes.has_value(), c.achado) << c.descricao;
    if (nomes) {
      EXPECT_EQ(nomes->serviceName, "Empresa01");
      EXPECT_EQ(nomes->displayName, "NORVA Empresa 01");
    }
    EXPECT_EQ(backend.abertos(), 0) << c.descricao;
    // Without scripted errors the manager handle is the last thing closed.
    if (c.respostas.empty()) {
      EXPECT_EQ(backend.chamadas.back(), "CloseServiceHandle(manager)") << c.descricao;
    }
  }

  // The path as it is wins over the quoted form, wherever each stands.
  backend.servicos.clear();
  backend.respostas.clear();
  // An exact unquoted match beats a quoted one even though the quoted entry comes first.
  adiciona("Aspas", "\"" + proprio + "\"");
  adiciona("Exato", proprio);
  const auto nomes = registeredNames(backend, proprio);
  ASSERT_TRUE(nomes.has_value());
  EXPECT_EQ(nomes->serviceName, "Exato");
  EXPECT_EQ(backend.abertos(), 0);
}

// entriesForExecutable returns every entry whose path matches in either the plain or the singly
// quoted form, in list order. Unlike the member search, an unreadable configuration is skipped
// rather than ending the search. Ilegivel carries the exact path but is left out, and the entries
// after it are still checked.
TEST_F(ServiceManagerTest, UninstallFindsEveryEntryOfItsOwnExecutableQuotedOrNot) {
  const std::string proprio = "C:\\Norva\\Empresa 03\\NorvaIntegra.exe";
  adiciona("Outro", "C:\\Outro\\outro.exe");
  adiciona("Ilegivel", proprio);
  adiciona("Aspas", "\"" + proprio + "\"");
  adiciona("Caixa", "c:\\norva\\empresa 03\\norvaintegra.exe");
  adiciona("ComArgumento", "\"" + proprio + "\" run");
  adiciona("Vizinha", "C:\\Norva\\Empresa 04\\NorvaIntegra.exe");
  backend.respostas = {{"OpenService(Ilegivel, 1)", kErrorAccessDenied}};
  std::vector<std::string> nomes;
  for (const auto& e : entriesForExecutable(backend, proprio)) nomes.push_back(e.serviceName);
  EXPECT_EQ(nomes, (std::vector<std::string>{"Aspas", "Caixa"}));
  EXPECT_EQ(backend.abertos(), 0);

  // A failure to open the manager does raise, carrying its code.
  backend.respostas = {{"OpenSCManager(, 5)", kErrorAccessDenied}};
  EXPECT_EQ(erroDe([&] { entriesForExecutable(backend, proprio); }).codigo, kErrorAccessDenied);
}

}  // namespace
}  // namespace norva::scm
