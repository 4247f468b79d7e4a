// The norva-integra program itself, started as a process the way systemd does.
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using norva::testing::readFile;
using norva::testing::writeFile;

struct Processo {
  pid_t pid = -1;
  int stderrFd = -1;

  std::string lerErros() {
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = ::read(stderrFd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
};

Processo inicia(const std::vector<std::string>& args) {
  std::vector<std::string> todos = {NORVA_PROGRAMA};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  int p[2];
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, p[1], 2);
  posix_spawn_file_actions_addclose(&acoes, p[0]);
  Processo proc;
  if (posix_spawn(&proc.pid, argv[0], &acoes, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("spawn");
  }
  posix_spawn_file_actions_destroy(&acoes);
  ::close(p[1]);
  proc.stderrFd = p[0];
  return proc;
}

// Exit status within `limite`, or -1 (the process is then killed).
int aguardaFim(Processo& proc, std::chrono::milliseconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  int status = 0;
  while (std::chrono::steady_clock::now() < fim) {
    if (::waitpid(proc.pid, &status, WNOHANG) == proc.pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(proc.pid, SIGKILL);
  ::waitpid(proc.pid, &status, 0);
  return -1;
}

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
  auto proc = inicia({"run", "--home", home.path().string(), "--start-wait", "0"});
  EXPECT_EQ(aguardaFim(proc, 10s), 1);
  const std::string erros = proc.lerErros();
  EXPECT_NE(erros.find("Intervalo"), std::string::npos) << erros;
  EXPECT_NE(erros.find("Config.ini"), std::string::npos) << erros;
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Logs"));
}

TEST(Programa, StartsLogsMaskedKeysAndStopsOnSigterm) {
  norva::testing::TempDir home;
  writeFile(home.path() / "Config.ini",
            "[Servico]\r\nChave_Cliente=CLIENTE-SECRETO-0001\r\nEmpresa=_01\r\nIntervalo=600000\r\n"
            "Chave_Integracao=INTEGRACAO-SECRETA-9999\r\n");
  auto proc = inicia({"run", "--home", home.path().string(), "--start-wait", "0"});
  ASSERT_TRUE(aguardaCondicao(
      [&] {
        return std::filesystem::exists(home.path() / "Logs") &&
               logDoDia(home.path()).find("Chave_Integracao: ") != std::string::npos;
      },
      10s));
  ::kill(proc.pid, SIGTERM);
  EXPECT_EQ(aguardaFim(proc, 2s), 0);
  const std::string log = logDoDia(home.path());
  EXPECT_NE(log.find("|Chave_Cliente: "), std::string::npos) << log;
  EXPECT_EQ(log.find("CLIENTE-SECRETO"), std::string::npos) << log;
  EXPECT_EQ(log.find("INTEGRACAO-SECRETA"), std::string::npos) << log;
}

TEST(Programa, SigtermDuringTheStartWaitEndsAtOnce) {
  norva::testing::TempDir home;
  writeFile(home.path() / "Config.ini", "[Servico]\r\nIntervalo=1000\r\n");
  auto proc = inicia({"run", "--home", home.path().string()});  // the real 7 s wait
  // The host takes SIGTERM and SIGINT once it has blocked them for its watcher.
  ASSERT_TRUE(aguardaCondicao([&] { return bloqueouSinaisDeParada(proc.pid); }, 5s));
  ::kill(proc.pid, SIGINT);
  EXPECT_EQ(aguardaFim(proc, 2s), 0);
}

TEST(Programa, UnknownHomeFolderIsRefused) {
  auto proc = inicia({"run", "--home", "/nonexistent/norva"});
  EXPECT_NE(aguardaFim(proc, 5s), 0);
  EXPECT_NE(proc.lerErros().find("/nonexistent/norva"), std::string::npos);
}

}  // namespace
