// The norva-integra program itself, started as a process the way systemd does.
#include "tests/support/Processo.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <algorithm>
#include <vector>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using norva::testing::readFile;
using norva::testing::writeFile;

bool aguardaCondicao(const std::function<bool()>& cond, std::chrono::milliseconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

// Whether the process's main thread blocks SIGINT and SIGTERM (/proc's SigBlk mask).
bool bloqueouSinaisDeParada(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string linha;
  while (std::getline(status, linha)) {
    if (linha.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mascara = std::stoull(linha.substr(7), nullptr, 16);
    const unsigned long long parada = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    return (mascara & parada) == parada;
  }
  return false;
}

std::string logDoDia(const std::filesystem::path& home) {
  for (const auto& e : std::filesystem::directory_iterator(home / "Logs")) return readFile(e.path());
  return {};
}

TEST(Programa, BadIntervaloFailsWithOneLineNamingTheKey) {
  norva::testing::TempDir home;
  writeFile(home.path() / "Config.ini", "[Servico]\r\nEmpresa=01\r\nIntervalo=abc\r\n");
  norva::testing::Processo proc(NORVA_PROGRAMA, {"run", "--home", home.path().string(), "--start-wait", "0"});
  EXPECT_EQ(proc.aguardaFim(10s), 1);
  const std::string erros = proc.leSaida();
  EXPECT_NE(erros.find("Intervalo"), std::string::npos) << erros;
  EXPECT_NE(erros.find("Config.ini"), std::string::npos) << erros;
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Logs"));
}

TEST(Programa, StartsLogsMaskedKeysAndStopsOnSigterm) {
  norva::testing::TempDir home;
  writeFile(home.path() / "Config.ini",
            "[Servico]\r\nChave_Cliente=CLIENTE-SECRETO-0001\r\nEmpresa=_01\r\nIntervalo=600000\r\n"
            "Chave_Integracao=INTEGRACAO-SECRETA-9999\r\n");
  norva::testing::Processo proc(NORVA_PROGRAMA, {"run", "--home", home.path().string(), "--start-wait", "0"});
  ASSERT_TRUE(aguardaCondicao(
      [&] {
        return std::filesystem::exists(home.path() / "Logs") &&
               logDoDia(home.path()).find("Chave_Integracao: ") != std::string::npos;
      },
      10s));
  ::kill(proc.pid(), SIGTERM);
  EXPECT_EQ(proc.aguardaFim(2s), 0);
  const std::string log = logDoDia(home.path());
  EXPECT_NE(log.find("|Chave_Cliente: "), std::string::npos) << log;
  EXPECT_EQ(log.find("CLIENTE-SECRETO"), std::string::npos) << log;
  EXPECT_EQ(log.find("INTEGRACAO-SECRETA"), std::string::npos) << log;
}

TEST(Programa, SigtermDuringTheStartWaitEndsAtOnce) {
  norva::testing::TempDir home;
  writeFile(home.path() / "Config.ini", "[Servico]\r\nIntervalo=1000\r\n");
  norva::testing::Processo proc(NORVA_PROGRAMA, {"run", "--home", home.path().string()});  // the real 7 s wait
  // The host takes SIGTERM and SIGINT once it has blocked them for its watcher.
  ASSERT_TRUE(aguardaCondicao([&] { return bloqueouSinaisDeParada(proc.pid()); }, 5s));
  ::kill(proc.pid(), SIGINT);
  EXPECT_EQ(proc.aguardaFim(2s), 0);
}

TEST(Programa, UnknownHomeFolderIsRefused) {
  norva::testing::Processo proc(NORVA_PROGRAMA, {"run", "--home", "/nonexistent/norva"});
  EXPECT_NE(proc.aguardaFim(5s), 0);
  EXPECT_NE(proc.leSaida().find("/nonexistent/norva"), std::string::npos);
}


// The values of `chave` in the shipped unit, split at blanks.
std::vector<std::string> palavrasDaUnidade(const std::string& chave) {
  std::istringstream in(readFile(NORVA_UNIDADE_SYSTEMD));
  std::vector<std::string> r;
  for (std::string linha; std::getline(in, linha);) {
    if (!linha.starts_with(chave + "=")) continue;
    std::istringstream palavras(linha.substr(chave.size() + 1));
    for (std::string p; palavras >> p;) r.push_back(p);
  }
  return r;
}

// A start refused for its settings fails the same way at every try: systemd
// must not restart it every RestartSec (the unit would sit in
// activating/auto-restart, never in `systemctl --failed`), whatever the
// refusal.
TEST(Programa, ARefusedStartEndsWithAStatusTheUnitDoesNotRestart) {
  const std::vector<std::string> naoReinicia = palavrasDaUnidade("RestartPreventExitStatus");
  const struct {
    const char* nome;
    std::string config;  // "" for no Config.ini
  } casos[] = {
      {"no Intervalo", "[Servico]\r\nEmpresa=01\r\n"},
      {"a bad Intervalo", "[Servico]\r\nEmpresa=01\r\nIntervalo=abc\r\n"},
      {"a bad Empresa", "[Servico]\r\nEmpresa=01;x\r\nIntervalo=1000\r\n"},
      {"no Config.ini", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    norva::testing::TempDir home;
    if (!c.config.empty()) writeFile(home.path() / "Config.ini", c.config);
    norva::testing::Processo proc(NORVA_PROGRAMA, {"run", "--home", home.path().string(), "--start-wait", "0"});
    const int status = proc.aguardaFim(10s);
    EXPECT_NE(status, 0) << proc.leSaida();
    EXPECT_NE(std::find(naoReinicia.begin(), naoReinicia.end(), std::to_string(status)), naoReinicia.end())
        << "exit status " << status << " is restarted by the unit";
  }
  // A home folder that is not there is refused as well.
  norva::testing::Processo proc(NORVA_PROGRAMA, {"run", "--home", "/nonexistent/norva", "--start-wait", "0"});
  const int status = proc.aguardaFim(10s);
  EXPECT_NE(std::find(naoReinicia.begin(), naoReinicia.end(), std::to_string(status)), naoReinicia.end()) << status;
  // And so is root on another user's folder (a drop-in that took User= away).
  if (::geteuid() == 0) {
    norva::testing::TempDir home;
    writeFile(home.path() / "Config.ini", "[Servico]\r\nEmpresa=01\r\nIntervalo=1000\r\n");
    ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
    norva::testing::Processo root(NORVA_PROGRAMA, {"run", "--home", home.path().string(), "--start-wait", "0"});
    const int s = root.aguardaFim(10s);
    EXPECT_EQ(s, 77) << root.leSaida();
    EXPECT_NE(std::find(naoReinicia.begin(), naoReinicia.end(), std::to_string(s)), naoReinicia.end()) << s;
  }
}

// The service holds the OAuth client secret and the access token in its
// memory: a core dump of it would hand them to whoever reads the dumps. The
// process says it is not to be dumped, which the kernel shows by giving its
// /proc entries to root instead of the process's own user (and refusing
// ptrace to that user).
TEST(Programa, TheServiceCannotBeDumped) {
  norva::testing::TempDir home;
  writeFile(home.path() / "Config.ini", "[Servico]\r\nEmpresa=01\r\nIntervalo=600000\r\n");
  std::vector<std::string> args = {"run", "--home", home.path().string(), "--start-wait", "600000"};
  std::string programa = NORVA_PROGRAMA;
  if (::geteuid() == 0) {
    // As another user, whose /proc entries would be its own.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", programa});
    programa = "/usr/bin/setpriv";
    ::chmod(home.path().c_str(), 0755);
  }
  norva::testing::Processo proc(programa, args);
  const std::string status = "/proc/" + std::to_string(proc.pid()) + "/status";
  // Past the exec: the process is the program, waiting to start.
  ASSERT_TRUE(aguardaCondicao(
      [&] {
        std::ifstream in(status);
        std::string l;
        while (std::getline(in, l)) {
          if (l.starts_with("Name:")) return l.find("norva-integra") != std::string::npos;
        }
        return false;
      },
      10s));
  ASSERT_TRUE(aguardaCondicao([&] { return bloqueouSinaisDeParada(proc.pid()); }, 10s));
  struct stat st {};
  ASSERT_EQ(::stat(status.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the process may be dumped";
  ::kill(proc.pid(), SIGTERM);
  EXPECT_EQ(proc.aguardaFim(10s), 0);
}

}  // namespace
