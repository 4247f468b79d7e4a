/*
 * Drives ServiceHost through scripted waits and a recording cycle, checking the order of start
 * wait, readiness, interval waits and passes, the start-up log lines and the refusals of bad
 * settings. EsperaDeTeste returns at once and turns the stop on at a chosen wait, and CicloDeTeste
 * records each pass with the service's cycle number. Both write into the fixture's one event list,
 * so a single vector shows how they interleave. The last test runs the real wait with a stop from
 * another thread.
 */
#include "service/hospedeiro/ServiceHost.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace norva::service {
namespace {

using norva::testing::readFile;
using norva::testing::writeFile;

// Waits that return at once and write what was asked into the event list; the
// stop request arrives at the wait numbered `paraNaEspera` (1-based), or when
// a test calls solicitaParada().
class EsperaDeTeste final : public Espera {
 public:
  // paraNaEspera counts calls to aguarda from 1. A value the run never reaches, such as 99, leaves
  // the stop to solicitaParada or to the host ending by itself.
  EsperaDeTeste(std::vector<std::string>& eventos, int paraNaEspera)
      : eventos_(eventos), paraNaEspera_(paraNaEspera) {}
  bool aguarda(std::chrono::milliseconds d) override {
    eventos_.push_back("aguarda " + std::to_string(d.count()));
    if (++esperas_ == paraNaEspera_) parar_ = true;
    return !parar_;
  }
  void aguardaParada() override { eventos_.push_back("aguardaParada"); }
  bool paradaSolicitada() const override { return parar_; }
  void solicitaParada() { parar_ = true; }

 private:
  std::vector<std::string>& eventos_;
  int paraNaEspera_;
  int esperas_ = 0;
  bool parar_ = false;
};

class CicloDeTeste final : public Ciclo {
 public:
  // Holds a reference to the fixture's pointer because the cycle is built before the service that
  // owns it; the pointer is filled in right after, before any pass can read it.
  CicloDeTeste(std::vector<std::string>& eventos, TNorvaIntegraCont*& servico)
      : eventos_(eventos), servico_(servico) {}
  void CriaCiclo(const std::string& t) override {
    eventos_.push_back("passo " + t + " ciclo " + std::to_string(servico_->estado().ciclo));
    if (aoPassar) aoPassar(t);
  }
  std::function<void(const std::string&)> aoPassar;

 private:
  std::vector<std::string>& eventos_;
  TNorvaIntegraCont*& servico_;
};

class ServiceHostTest : public norva::testing::TempHomeTest {
 protected:
  ServiceHostTest() {
    auto ciclo = std::make_unique<CicloDeTeste>(eventos, servicoPtr);
    ciclo_ = ciclo.get();
    servico = std::make_unique<TNorvaIntegraCont>(std::move(ciclo));
    servicoPtr = servico.get();
  }

  void config(const std::string& intervalo) {
    writeFile(home() / "Config.ini",
              "[Servico]\r\nChave_Cliente=CLIENTE-SECRETO-0001\r\nEmpresa=_01\r\nIntervalo=" + intervalo +
                  "\r\nEndereco=https://api.exemplo\r\nChave_Integracao=INTEGRACAO-SECRETA-9999\r\n");
  }

  // The wait is local to this call, so espera_ points at it only for the run, letting a pass
  // request a stop, and is cleared before the wait is destroyed.
  int executa(int paraNaEspera) {
    EsperaDeTeste espera(eventos, paraNaEspera);
    espera_ = &espera;
    OpcoesHost opcoes;
    opcoes.aoIniciar = [this] { eventos.push_back("pronto"); };
    ServiceHost host(*servico, espera, std::move(opcoes));
    const int status = host.executa(erros);
    espera_ = nullptr;
    return status;
  }

  // A missing log file reads as an empty string, so a start that wrote nothing compares equal to
  // "".
  std::string log() const {
    const auto p = home() / "Logs" / "Log_261215.log";
    return std::filesystem::exists(p) ? readFile(p) : std::string();
  }

  std::vector<std::string> eventos;
  std::ostringstream erros;
  std::unique_ptr<TNorvaIntegraCont> servico;
  TNorvaIntegraCont* servicoPtr = nullptr;
  CicloDeTeste* ciclo_ = nullptr;
  EsperaDeTeste* espera_ = nullptr;
};

// The stop comes at the fourth wait: the 7 s start wait, then the first interval, then one
// interval after each of two ticks. Each tick runs passes 0 to 3 and then waits the whole
// interval, so the period counts from the end of the last pass.
TEST_F(ServiceHostTest, TicksCountTheirPeriodFromTheEndOfTheLastPass) {
  config("60000");
  EXPECT_EQ(executa(/*paraNaEspera=*/4), 0);
  const std::vector<std::string> esperado = {
      "aguarda 7000", "pronto", "aguarda 60000",
      "passo 0 ciclo 1", "passo 1 ciclo 1", "passo 2 ciclo 1", "passo 3 ciclo 1", "aguarda 60000",
      "passo 0 ciclo 2", "passo 1 ciclo 2", "passo 2 ciclo 2", "passo 3 ciclo 2", "aguarda 60000"};
  EXPECT_EQ(eventos, esperado);
  EXPECT_FALSE(servico->Timer1.Enabled);
  EXPECT_EQ(servico->estado().api.empresa, "01");
}

// A key's value shows only as "definido" with its last four characters.
TEST_F(ServiceHostTest, StartUpLinesNameTheKeysButNotTheirValues) {
  config("1000");
  EXPECT_EQ(executa(2), 0);
  const std::string l = log();
  EXPECT_NE(l.find("14:05:09|Chave_Cliente: (definido, final 0001)\r\n"), std::string::npos) << l;
  EXPECT_NE(l.find("14:05:09|Chave_Integracao: (definido, final 9999)\r\n"), std::string::npos) << l;
  EXPECT_EQ(l.find("CLIENTE-SECRETO"), std::string::npos);
  EXPECT_EQ(l.find("INTEGRACAO-SECRETA"), std::string::npos);
}

// With Intervalo=0 the host only waits for the stop once it is ready, and no pass runs.
TEST_F(ServiceHostTest, IntervalZeroStartsButNeverTicks) {
  config("0");
  EXPECT_EQ(executa(99), 0);
  EXPECT_EQ(eventos, (std::vector<std::string>{"aguarda 7000", "pronto", "aguardaParada"}));
}

// Each bad setting ends with status 1 after the start wait and before readiness, giving one error
// line that names Config.ini and the key. A missing file is reported against Intervalo.
TEST_F(ServiceHostTest, FailedStartsNameTheFileAndKeyAndLogNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> config;  // nullopt: no Config.ini at all
    const char* chave;
  };
  const Case cases[] = {
      {"not an integer", "Intervalo=abc\r\n", "Intervalo"},
      {"negative", "Intervalo=-5\r\n", "Intervalo"},
      {"missing file", std::nullopt, "Intervalo"},
      {"unsafe company code", "Empresa=01;DROP\r\nIntervalo=1000\r\n", "Empresa"},
      {"bad connect time-out", "Intervalo=1000\r\nTempo_Conexao=depressa\r\n", "Tempo_Conexao"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(home() / "Config.ini");
    if (c.config) writeFile(home() / "Config.ini", "[Servico]\r\n" + *c.config);
    eventos.clear();
    erros.str("");
    EXPECT_EQ(executa(99), 1) << c.name;
    const std::string texto = erros.str();
    EXPECT_EQ(texto.rfind("norva-integra: start failed: ", 0), 0u) << c.name << ": " << texto;
    EXPECT_NE(texto.find(c.chave), std::string::npos) << c.name << ": " << texto;
    EXPECT_NE(texto.find("Config.ini"), std::string::npos) << c.name;
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 1) << c.name;
    EXPECT_EQ(eventos, std::vector<std::string>{"aguarda 7000"}) << c.name;
  }
  EXPECT_EQ(log(), "");
}

// The stop at the first wait comes before Config.ini is read, so its bad Intervalo gives status 0,
// no error and no log.
TEST_F(ServiceHostTest, StopDuringTheStartWaitReadsNothing) {
  config("abc");  // would fail the start
  EXPECT_EQ(executa(1), 0);
  EXPECT_EQ(erros.str(), "");
  EXPECT_EQ(log(), "");
}

// A stop requested inside pass 1 is seen by that pass. Passes 2 and 3 of that tick never run, and
// the wait that follows returns at once.
TEST_F(ServiceHostTest, StopDuringAPassLetsThatPassFinishAndStartsNoOther) {
  config("1000");
  bool passeViuParada = false;
  ciclo_->aoPassar = [this, &passeViuParada](const std::string& t) {
    if (t != "1") return;
    espera_->solicitaParada();
    // The pass under way sees the request (and ends its walk of the rows).
    passeViuParada = servico->ParadaSolicitada();
  };
  EXPECT_EQ(executa(99), 0);
  EXPECT_TRUE(passeViuParada);
  EXPECT_EQ(eventos, (std::vector<std::string>{"aguarda 7000", "pronto", "aguarda 1000", "passo 0 ciclo 1",
                                               "passo 1 ciclo 1", "aguarda 1000"}));
}

// With umaVez and no start wait, one tick runs with no readiness call and no interval wait. A pass
// counted as failed gives status 1; the second run, with no failing pass, gives 0.
TEST_F(ServiceHostTest, OnceRunsOneTickWithoutTheTimerAndTellsWhetherAPassFailed) {
  config("60000");
  OpcoesHost opcoes;
  opcoes.esperaInicial = std::chrono::milliseconds::zero();
  opcoes.umaVez = true;
  EsperaDeTeste espera(eventos, 99);
  ciclo_->aoPassar = [this](const std::string& t) {
    if (t == "2") ++servico->estado().passesFalhos;
  };
  EXPECT_EQ(ServiceHost(*servico, espera, opcoes).executa(erros), 1);
  EXPECT_EQ(eventos, (std::vector<std::string>{"aguarda 0", "passo 0 ciclo 1", "passo 1 ciclo 1", "passo 2 ciclo 1",
                                               "passo 3 ciclo 1"}));
  ciclo_->aoPassar = nullptr;
  eventos.clear();
  EXPECT_EQ(ServiceHost(*servico, espera, opcoes).executa(erros), 0);
}

// The stop is requested from another thread, before or during the wait, and the hour-long wait
// returns false at once. aguardaParada then returns because the stop is already set.
TEST(EsperaReal, StopEndsAWaitAtOnce) {
  EsperaReal espera;
  std::jthread outra([&] { espera.solicitaParada(); });
  EXPECT_FALSE(espera.aguarda(std::chrono::hours(1)));
  espera.aguardaParada();
  EXPECT_TRUE(espera.paradaSolicitada());
}

}  // namespace
}  // namespace norva::service
