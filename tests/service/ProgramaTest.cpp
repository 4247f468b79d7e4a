// The norva-integra program itself, started as a process the way systemd does.
#include "tests/support/Processo.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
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

}  // namespace
