// The daily logs are kept for Config.ini's Dias_Log days: the first tick of
// each day removes the older files of the operation log and the SQL log, and
// nothing else, with one line saying what went.
#include "db/GravaLogSQL.h"
#include "db/TIDatabase.h"
#include "erp/LogOperacao.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "settings/ConfigServico.h"
#include "tests/support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace norva::service {
namespace {

namespace fs = std::filesystem;
using norva::testing::mensagensDoLog;
using norva::testing::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class PodaLogsTest : public norva::testing::TempHomeTest {
 protected:
  void config(const std::string& diasLog) {
    writeFile(home() / "Config.ini", "[Servico]\r\nEmpresa=01\r\nIntervalo=1000\r\n" + diasLog);
  }
  void inicia(TNorvaIntegraCont& servico) {
    bool iniciado = false;
    servico.ServiceStart(iniciado);
    ASSERT_TRUE(iniciado);
  }
  // The names in a folder, sorted.
  static std::set<std::string> nomes(const fs::path& pasta) {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(pasta)) r.insert(e.path().filename().string());
    return r;
  }
  static std::string sql(const std::string& dia) { return db::NomeComputador() + "-" + dia + ".log"; }
  // The lines about pruning in a day's operation log.
  static std::vector<std::string> linhasDePoda(const std::string& arquivo) {
    std::vector<std::string> r;
    for (const auto& l : mensagensDoLog(fs::path(arquivo))) {
      if (l.starts_with("Logs com mais de ")) r.push_back(l);
    }
    return r;
  }
  fs::path logs() const { return home() / "Logs"; }
  fs::path logSql() const { return home() / "Log" / "SQL"; }
};

// Four months of a service left alone: each day it writes both logs, and the
// folders never hold more than today and the days kept.
TEST_F(PodaLogsTest, MonthsOfDailyTicksLeaveOnlyTheDaysKept) {
  config("Dias_Log=2\r\n");
  TNorvaIntegraCont servico;
  inicia(servico);
  clock().set({2026, 9, 1, 23, 59, 50});
  for (int dia = 0; dia < 120; ++dia) {
    // Two ticks a day, the second one after midnight's file has begun.
    for (int tick = 0; tick < 2; ++tick) {
      servico.Timer1Timer();
      erp::GeraLog("tick");
      db::GravaLogSQL(db::NomeComputador(), "127.0.0.1", "", "SELECT 1 falhou");
      clock().advance(std::chrono::hours(12));
    }
  }
  // The last tick was on 30/12/2026 at 11:59:50: its first of the day, which
  // removed the files of 27/12.
  EXPECT_THAT(nomes(logs()), ::testing::IsSupersetOf({"Log_261228.log", "Log_261229.log", "Log_261230.log"}));
  std::set<std::string> diarios;
  for (const auto& n : nomes(logs())) {
    if (erp::diaDoLogOperacao(n)) diarios.insert(n);
  }
  EXPECT_EQ(diarios, (std::set<std::string>{"Log_261228.log", "Log_261229.log", "Log_261230.log"}));
  EXPECT_EQ(nomes(logSql()), (std::set<std::string>{sql("20261228"), sql("20261229"), sql("20261230")}));
  // One line on each day's first tick, in that day's file.
  EXPECT_THAT(linhasDePoda((logs() / "Log_261230.log").string()),
              ElementsAre("Logs com mais de 2 dias removidos: log de operação, 1 arquivo (Log_261227.log); "
                          "log SQL, 1 arquivo (" + sql("20261227") + ")"));
}

TEST_F(PodaLogsTest, OnlyTheServicesOwnDailyFilesGoAtTheDaysFirstTick) {
  config("Dias_Log=2\r\n");
  const std::string nome = db::NomeComputador();
  for (const char* d : {"261210", "261211", "261212", "261213", "261214", "271231"}) {
    writeFile(logs() / ("Log_" + std::string(d) + ".log"), "00:00:00|x\r\n");
    writeFile(logSql() / sql("20" + std::string(d)), "|x|\r\n");
  }
  // What the service did not write, though it sits beside its files or
  // looks like them: all of it stays.
  const std::vector<fs::path> alheios = {
      logs() / "estado.json",       logs() / "norva_integra.prom",     logs() / "Log_261210.log.gz",
      logs() / "log_261210.log",     logs() / "Log_2612100.log",        logs() / "Log_26121.log",
      logs() / "Log_261310.log",     logs() / "Log_260230.log",         logs() / "Log_26121a.log",
      logs() / "Log_261210.txt",     logs() / "Log_ 61210.log",         logs() / "notas.txt",
      logSql() / "OUTRAMAQUINA-20261210.log", logSql() / (nome + "-261210.log"),
      logSql() / (nome + "-20261210.log.1"),  logSql() / ("x" + nome + "-20261210.log"),
      home() / (nome + "-20261210.log"),  // written to the home folder when Log/SQL could not be made
      home() / "Log_261210.log",
  };
  for (const auto& p : alheios) writeFile(p, "alheio");
  fs::create_directory(logs() / "Log_261201.log");
  norva::testing::TempDir fora;
  writeFile(fora.path() / "alvo.log", "alvo");
  fs::create_symlink(fora.path() / "alvo.log", logs() / "Log_261202.log");

  TNorvaIntegraCont servico;
  inicia(servico);
  clock().set({2026, 12, 15, 8, 0, 0});
  servico.Timer1Timer();
  const auto restam = [&](const fs::path& pasta, std::initializer_list<const char*> dias) {
    for (const char* d : dias) {
      const bool sqlLog = pasta == logSql();
      const fs::path p = pasta / (sqlLog ? sql("20" + std::string(d)) : "Log_" + std::string(d) + ".log");
      EXPECT_TRUE(fs::exists(p)) << p;
    }
  };
  const auto foram = [&](const fs::path& pasta, std::initializer_list<const char*> dias) {
    for (const char* d : dias) {
      const bool sqlLog = pasta == logSql();
      const fs::path p = pasta / (sqlLog ? sql("20" + std::string(d)) : "Log_" + std::string(d) + ".log");
      EXPECT_FALSE(fs::exists(p)) << p;
    }
  };
  foram(logs(), {"261210", "261211", "261212"});
  restam(logs(), {"261213", "261214", "271231"});
  foram(logSql(), {"261210", "261211", "261212"});
  restam(logSql(), {"261213", "261214", "271231"});
  for (const auto& p : alheios) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_directory(logs() / "Log_261201.log"));
  EXPECT_TRUE(fs::is_symlink(logs() / "Log_261202.log"));
  EXPECT_TRUE(fs::exists(fora.path() / "alvo.log"));
  EXPECT_THAT(linhasDePoda((logs() / "Log_261215.log").string()),
              ElementsAre("Logs com mais de 2 dias removidos: log de operação, 3 arquivos (Log_261210.log a "
                          "Log_261212.log); log SQL, 3 arquivos (" + sql("20261210") + " a " + sql("20261212") + ")"));

  // Later ticks of the same day prune nothing, though an old file appeared.
  writeFile(logs() / "Log_261209.log", "00:00:00|x\r\n");
  clock().set({2026, 12, 15, 23, 59, 59});
  servico.Timer1Timer();
  EXPECT_TRUE(fs::exists(logs() / "Log_261209.log"));
  // The next day's first one does.
  clock().set({2026, 12, 16, 0, 0, 1});
  servico.Timer1Timer();
  foram(logs(), {"261209", "261213"});
  restam(logs(), {"261214", "271231"});
  EXPECT_THAT(linhasDePoda((logs() / "Log_261216.log").string()),
              ElementsAre("Logs com mais de 2 dias removidos: log de operação, 2 arquivos (Log_261209.log a "
                          "Log_261213.log); log SQL, 1 arquivo (" + sql("20261213") + ")"));
  EXPECT_THAT(linhasDePoda((logs() / "Log_261215.log").string()), ::testing::SizeIs(1));
}

TEST_F(PodaLogsTest, DaysKeptBySetting) {
  struct Caso {
    const char* ajuste;  // the Dias_Log line
    std::vector<std::string> ficam;
    std::vector<std::string> vao;
  };
  // Today is 15/12/2026; 16/09 is 90 days before it.
  const Caso casos[] = {
      {"", {"Log_260916.log", "Log_261215.log"}, {"Log_260915.log", "Log_250101.log"}},
      {"Dias_Log=\r\n", {"Log_260916.log"}, {"Log_260915.log"}},
      {"Dias_Log=0\r\n", {"Log_250101.log", "Log_260915.log", "Log_261214.log"}, {}},
      {"Dias_Log=1\r\n", {"Log_261214.log", "Log_261215.log"}, {"Log_261213.log", "Log_260915.log"}},
      {"Dias_Log=+400\r\n", {"Log_251110.log"}, {"Log_251109.log"}},
  };
  for (const Caso& c : casos) {
    fs::remove_all(logs());
    config(c.ajuste);
    for (const auto& n : c.ficam) writeFile(logs() / n, "x");
    for (const auto& n : c.vao) writeFile(logs() / n, "x");
    TNorvaIntegraCont servico;
    inicia(servico);
    servico.Timer1Timer();
    for (const auto& n : c.ficam) EXPECT_TRUE(fs::exists(logs() / n)) << c.ajuste << n;
    for (const auto& n : c.vao) EXPECT_FALSE(fs::exists(logs() / n)) << c.ajuste << n;
    if (c.vao.empty()) {
      EXPECT_THAT(linhasDePoda((logs() / "Log_261215.log").string()), IsEmpty()) << c.ajuste;
    }
  }
}

// A file made immutable for a while: not even root may remove it (ext4,
// tmpfs and most others). Released by solta() or at the end of the scope.
class Imutavel {
 public:
  explicit Imutavel(fs::path p) : p_(std::move(p)) { feito_ = muda(true); }
  ~Imutavel() { solta(); }
  Imutavel(const Imutavel&) = delete;
  Imutavel& operator=(const Imutavel&) = delete;
  bool feito() const { return feito_; }
  void solta() {
    if (feito_) feito_ = !muda(false);
  }

 private:
  bool muda(bool liga) {
    const int fd = ::open(p_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = liga ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  fs::path p_;
  bool feito_ = false;
};

// A file that cannot be removed is named in the line, and tried again the
// next day; the others go meanwhile.
TEST_F(PodaLogsTest, AFileThatCannotBeRemovedIsNamedAndTriedAgainTheNextDay) {
  config("Dias_Log=1\r\n");
  writeFile(logs() / "Log_261201.log", "x");
  writeFile(logs() / "Log_261202.log", "x");
  Imutavel preso(logs() / "Log_261201.log");
  if (!preso.feito()) GTEST_SKIP() << "this file system or account cannot make a file immutable";
  TNorvaIntegraCont servico;
  inicia(servico);
  servico.Timer1Timer();
  EXPECT_TRUE(fs::exists(logs() / "Log_261201.log"));
  EXPECT_FALSE(fs::exists(logs() / "Log_261202.log"));
  const auto linhas = linhasDePoda((logs() / "Log_261215.log").string());
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_THAT(linhas[0], ::testing::StartsWith("Logs com mais de 1 dia removidos: log de operação, 1 arquivo "
                                               "(Log_261202.log); não foi possível remover 1 arquivo: Log_261201.log ("));
  preso.solta();
  clock().set({2026, 12, 16, 0, 0, 1});
  servico.Timer1Timer();
  EXPECT_FALSE(fs::exists(logs() / "Log_261201.log"));
  EXPECT_THAT(linhasDePoda((logs() / "Log_261216.log").string()),
              ElementsAre("Logs com mais de 1 dia removidos: log de operação, 1 arquivo (Log_261201.log)"));
}

TEST_F(PodaLogsTest, ADiasLogThatIsNoCountOfDaysStopsTheStart) {
  for (const char* ajuste : {"Dias_Log=-1\r\n", "Dias_Log=noventa\r\n", "Dias_Log=9.5\r\n"}) {
    config(ajuste);
    TNorvaIntegraCont servico;
    bool iniciado = false;
    try {
      servico.ServiceStart(iniciado);
      ADD_FAILURE() << ajuste;
    } catch (const settings::SettingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr("[Servico] Dias_Log ")) << ajuste;
    }
    EXPECT_FALSE(iniciado);
  }
}

}  // namespace
}  // namespace norva::service
