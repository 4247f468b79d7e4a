// What a tick leaves for monitoring (Logs/estado.json, Logs/norva_integra.prom)
// and the health command that judges it, with scripted passes and a fixed
// clock.
#include "erp/LogOperacao.h"
#include "service/comandos/ComandoHealth.h"
#include "service/publicacao/EstadoJson.h"
#include "service/comandos/LinhaComando.h"
#include "service/publicacao/Metricas.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "service/publicacao/TempoUnix.h"
#include "tests/service/LeituraProm.h"
#include "tests/support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <functional>
#include <map>
#include <sstream>

namespace norva::service {
namespace {

using norva::testing::readFile;
using norva::testing::writeFile;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Passes that report what the script says, as the real pass does.
class CicloRoteirizado final : public Ciclo {
 public:
  // Each CriaCiclo call hands its type code to the script instead of running a real pass against a
  // database.
  explicit CicloRoteirizado(std::function<void(const std::string&)> passo) : passo_(std::move(passo)) {}
  void CriaCiclo(const std::string& t) override { passo_(t); }

 private:
  std::function<void(const std::string&)> passo_;
};

// One service whose passes come from roteiro; the fixed clock and the home folder come from
// TempHomeTest, and every check reads the files back from disk.
class MonitoramentoTest : public norva::testing::TempHomeTest {
 protected:
  MonitoramentoTest() {
    // The lambda captures this and runs only while a tick is in progress, so roteiro and duracao
    // are read after the fixture is fully built.
    servico.defineCiclo(std::make_unique<CicloRoteirizado>([this](const std::string& t) { passa(t); }));
    // A 10 s interval is written to estado.json as interval_ms 10000, and health turns it into a
    // default max-age of three intervals, 30 s.
    servico.Timer1.Interval = 10s;
    // Every metric sample and the state file carry company "01" from this value.
    servico.estado().api.empresa = "01";
  }

  // The script: per type code what the pass did, and how long it took.
  void passa(const std::string& t) {
    // A type code with no script entry becomes a good pass that moved nothing and has 0 pending.
    ResultadoPasso r;
    r.tipo = t;
    r.pendentes = 0;
    // Entries made by passo or falho leave tipo empty, so after the copy the code is put back.
    if (auto i = roteiro.find(t); i != roteiro.end()) r = i->second;
    r.tipo = t;
    // Each pass advances the fixed clock by duracao, so four passes of 500 ms give a tick of 2.0
    // s.
    clock().advance(duracao);
    // The script bumps the service's failure counter itself, standing in for the real pass;
    // registraPasso then records the result for the tick.
    if (r.falhou) ++servico.estado().passesFalhos;
    registraPasso(servico.estado().monitoramento, r);
  }

  // Parsing throws on a missing or malformed file, which fails the test at that point.
  Json estadoJson() { return Json::parse(readFile(home() / "Logs" / "estado.json")); }
  // Parses the Prometheus text and expects no parse error, so every test that reads metrics also
  // checks the format.
  norva::testing::Exposicao metricas() {
    auto e = norva::testing::lePromText(readFile(home() / "Logs" / "norva_integra.prom"));
    EXPECT_EQ(e.erro, "");
    return e;
  }
  // Sorted so ElementsAre compares in a fixed order; any temporary file left beside the outputs
  // would show up here.
  std::vector<std::string> arquivosLogs() {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(home() / "Logs")) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
  // The operation log named for the fixed clock's day, or empty text when nothing has been written
  // to it.
  std::string log() {
    const auto p = home() / "Logs" / "Log_261215.log";
    return std::filesystem::exists(p) ? readFile(p) : std::string();
  }

  TNorvaIntegraCont servico;
  std::map<std::string, ResultadoPasso> roteiro;
  // Zero by default: the clock stands still during a tick unless a test sets a duration.
  std::chrono::milliseconds duracao{0};
};

// A good pass with the given counts; pending defaults to 0, and nullopt makes it unknown.
ResultadoPasso passo(flows::ContagemFluxo c, std::optional<std::int64_t> pendentes = 0) {
  ResultadoPasso r;
  r.contagem = c;
  r.pendentes = pendentes;
  return r;
}

// A failed pass has no pending count, which estado.json writes as null and the metrics leave out.
ResultadoPasso falho(const std::string& erro) {
  ResultadoPasso r;
  r.falhou = true;
  r.erro = erro;
  r.pendentes.reset();
  return r;
}

TEST_F(MonitoramentoTest, ATickWritesItsStateAndTheMetricsWithTotalsSinceStart) {
  // Type 3 has no entry, so it runs as a good empty pass; two ticks of these scripts double every
  // counter checked below.
  roteiro["0"] = passo({.documentosEnviados = 3, .documentosConfirmados = 2}, 4);
  roteiro["1"] = passo({.documentosRejeitados = 1, .baixasEnviadas = 2, .baixasConfirmadas = 5, .baixasRejeitadas = 6});
  roteiro["2"] = falho("erro ao criar ciclo: sem conexao \"aspas\"");
  duracao = 500ms;

  servico.Timer1Timer();
  servico.Timer1Timer();

  const Json j = estadoJson();
  EXPECT_EQ(j["company"], "01");
  // The cycle number counts ticks: 2 after two calls.
  EXPECT_EQ(j["cycle"], 2);
  // The second tick began after four passes of 500 ms.
  EXPECT_EQ(j["started"], "2026-12-15T14:05:11.000");
  EXPECT_EQ(j["ended"], "2026-12-15T14:05:13.000");
  EXPECT_DOUBLE_EQ(j["ended_unix"].get<double>(), segundosUnix(base::DateTime{2026, 12, 15, 14, 5, 13, 0}));
  // Four passes of 500 ms each make 2.0 s for the last tick.
  EXPECT_DOUBLE_EQ(j["duration_seconds"].get<double>(), 2.0);
  EXPECT_EQ(j["interval_ms"], 10000);
  ASSERT_EQ(j["passes"].size(), 4u);
  const Json& p0 = j["passes"][0];
  EXPECT_EQ(p0["type"], "0");
  EXPECT_EQ(p0["label"], "NOTAS SAIDA");
  EXPECT_EQ(p0["outcome"], "ok");
  EXPECT_TRUE(p0["error"].is_null());
  EXPECT_EQ(p0["documents_sent"], 3);
  EXPECT_EQ(p0["documents_confirmed"], 2);
  EXPECT_EQ(p0["pending"], 4);
  EXPECT_EQ(j["passes"][1]["settlements_rejected"], 6);
  EXPECT_EQ(j["passes"][2]["outcome"], "failed");
  EXPECT_EQ(j["passes"][2]["error"], "erro ao criar ciclo: sem conexao \"aspas\"");
  EXPECT_TRUE(j["passes"][2]["pending"].is_null());
  // The tick's own counts, not the totals since start.
  EXPECT_EQ(j["tick"], Json::parse(R"({"documents_sent":3,"documents_confirmed":2,"documents_rejected":1,
                                       "settlements_sent":2,"settlements_confirmed":5,"settlements_rejected":6})"));

  // Both ticks are over; the metrics file holds totals since the service object was made.
  const auto m = metricas();
  const std::map<std::string, std::string> contadores{
      {"norva_integra_documents_uploaded_total", "counter"}, {"norva_integra_documents_confirmed_total", "counter"},
      {"norva_integra_documents_rejected_total", "counter"}, {"norva_integra_settlements_sent_total", "counter"},
      {"norva_integra_settlements_confirmed_total", "counter"},
      {"norva_integra_settlements_rejected_total", "counter"}, {"norva_integra_passes_failed_total", "counter"},
      {"norva_integra_documents_pending", "gauge"}, {"norva_integra_last_tick_duration_seconds", "gauge"},
      {"norva_integra_last_tick_end_timestamp_seconds", "gauge"}};
  // Exactly these ten families with their declared types: the six flow counters, passes_failed,
  // pending and the two tick gauges.
  EXPECT_EQ(m.tipos, contadores);
  for (const auto& [nome, tipo] : contadores) EXPECT_FALSE(m.ajudas.at(nome).empty()) << nome;
  auto s = [](const std::string& nome, const std::string& tipo) {
    return nome + "{company=\"01\",type=\"" + tipo + "\"}";
  };
  // Type 0 sent 3 in each of two ticks: 3 + 3 = 6.
  EXPECT_EQ(m.valor(s("norva_integra_documents_uploaded_total", "0")), 6);
  EXPECT_EQ(m.valor(s("norva_integra_documents_uploaded_total", "3")), 0) << "every type code from the start";
  EXPECT_EQ(m.valor(s("norva_integra_documents_confirmed_total", "0")), 4);
  EXPECT_EQ(m.valor(s("norva_integra_documents_rejected_total", "1")), 2);
  EXPECT_EQ(m.valor(s("norva_integra_settlements_sent_total", "1")), 4);
  EXPECT_EQ(m.valor(s("norva_integra_settlements_confirmed_total", "1")), 10);
  EXPECT_EQ(m.valor(s("norva_integra_settlements_rejected_total", "1")), 12);
  // Type 2 failed in both ticks, so its failure counter is 2 while type 0's stays 0.
  EXPECT_EQ(m.valor(s("norva_integra_passes_failed_total", "2")), 2);
  EXPECT_EQ(m.valor(s("norva_integra_passes_failed_total", "0")), 0);
  EXPECT_EQ(m.valor(s("norva_integra_documents_pending", "0")), 4);
  EXPECT_EQ(m.valor(s("norva_integra_documents_pending", "1")), 0);
  EXPECT_FALSE(m.tem(s("norva_integra_documents_pending", "2"))) << "unknown after a failed pass";
  EXPECT_DOUBLE_EQ(m.valor("norva_integra_last_tick_duration_seconds{company=\"01\"}"), 2.0);
  EXPECT_DOUBLE_EQ(m.valor("norva_integra_last_tick_end_timestamp_seconds{company=\"01\"}"),
                   segundosUnix(base::DateTime{2026, 12, 15, 14, 5, 13, 0}));
  // Seven per-type families times four types, pending for the three types that did not fail, and
  // two tick gauges: 28 + 3 + 2 = 33 samples.
  EXPECT_EQ(m.amostras.size(), 7u * 4 + 3 + 2);

  // Replaced whole: no new file is left beside them, and others may not read.
  EXPECT_THAT(arquivosLogs(), ::testing::ElementsAre("estado.json", "norva_integra.prom"));
  for (const char* f : {"estado.json", "norva_integra.prom"}) {
    const auto perms = std::filesystem::status(home() / "Logs" / f).permissions();
#ifndef _WIN32  // on Windows the folder's ACL decides, not mode bits
    // Mode bits only: others get no access at all.
    EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none) << f;
#endif
    EXPECT_EQ(perms & std::filesystem::perms::owner_read, std::filesystem::perms::owner_read) << f;
  }
}

TEST_F(MonitoramentoTest, TheStateFileMasksSecretsAndSurvivesBytesThatAreNotUtf8) {
  const std::string token = "TOKEN-DE-ACESSO-0123456789";
  const std::string segredo = "SEGREDO-OAUTH-abcdefghij";
  servico.estado().api.token = token;
  servico.estado().cliente.clientSecret = segredo;
  // The error quotes both secrets, plus two bytes that are not valid UTF-8 and a line end, all of
  // which must reach the file without breaking it.
  roteiro["1"] = falho("erro ao criar ciclo: recusado " + token + " e " + segredo + " \xff\xfe fim\n");
  servico.Timer1Timer();
  const std::string texto = readFile(home() / "Logs" / "estado.json");
  // Neither secret appears anywhere in the raw text, escaped or not.
  EXPECT_EQ(texto.find(token), std::string::npos);
  EXPECT_EQ(texto.find(segredo), std::string::npos);
  const Json j = Json::parse(texto);  // valid JSON, valid UTF-8
  // Each secret is replaced by a marker showing only its last four characters, each invalid byte
  // by one replacement sequence, and the line end is kept.
  EXPECT_EQ(j["passes"][1]["error"],
            "erro ao criar ciclo: recusado (definido, final 6789) e (definido, final ghij) \xEF\xBF\xBD\xEF\xBF\xBD fim\n");
}

#ifndef _WIN32
// Monitoring reads both files through the service's group, and the unit runs
// the service with UMask=0077: the files and their folder get the group's
// read (and, for the folder, search) bit whatever the umask.
TEST_F(MonitoramentoTest, TheStateFileTheMetricsAndTheirFolderAreTheGroupsToReadUnderTheUnitsUmask) {
  // Removing Logs makes the tick create the folder itself, so the folder's mode is checked too.
  std::filesystem::remove_all(home() / "Logs");
  // The umask is process-wide, so it is restored right after the tick to keep other tests
  // unaffected.
  const mode_t antes = ::umask(0077);
  servico.Timer1Timer();
  ::umask(antes);
  struct stat st {};
  ASSERT_EQ(::stat((home() / "Logs").c_str(), &st), 0);
  // Group bits are expected here although umask 0077 clears them at creation.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  for (const char* f : {"estado.json", "norva_integra.prom"}) {
    ASSERT_EQ(::stat((home() / "Logs" / f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << f;
  }
}
#endif

TEST_F(MonitoramentoTest, AFileThatCannotBeWrittenCostsOneLogLineAndTheTickGoesOn) {
  servico.Timer1Timer();  // whatever an earlier test left, the files are written now
  // A directory with a child in place of estado.json makes every write of it fail, because a
  // non-empty directory cannot be replaced by a file.
  std::filesystem::remove(home() / "Logs" / "estado.json");
  std::filesystem::create_directories(home() / "Logs" / "estado.json" / "ocupado");
  std::filesystem::remove(home() / "Logs" / "Log_261215.log");
  ::testing::internal::CaptureStderr();
  // Two failing ticks in a row, yet only one stderr line is expected for them.
  servico.Timer1Timer();
  servico.Timer1Timer();
  std::filesystem::remove_all(home() / "Logs" / "estado.json");
  // With the obstacle gone the file is written again, which gives the second and last stderr line.
  servico.Timer1Timer();
  servico.Timer1Timer();
  const std::string erros = ::testing::internal::GetCapturedStderr();
  // On stderr (the journal) once when it starts failing and once when it is
  // written again, not at every tick.
  const std::string arquivo = (home() / "Logs" / "estado.json").string();
  const std::string inicio = "norva-integra: cannot write the state file " + arquivo + ": ";
  const std::string fim = "norva-integra: the state file " + arquivo + " is written again\n";
  // Strictly greater, because the first line also carries the reason after the colon.
  ASSERT_GT(erros.size(), inicio.size() + fim.size()) << erros;
  EXPECT_EQ(erros.substr(0, inicio.size()), inicio) << erros;
  EXPECT_EQ(erros.substr(erros.size() - fim.size()), fim) << erros;
  // Four ticks produce two stderr lines in all: one at the first failure and one at recovery.
  EXPECT_EQ(std::count(erros.begin(), erros.end(), '\n'), 2) << erros;
  // The same obstacle again, with a fresh operation log, so the log's content can be checked for
  // one failing tick.
  std::filesystem::remove(home() / "Logs" / "estado.json");
  std::filesystem::create_directories(home() / "Logs" / "estado.json" / "ocupado");
  std::filesystem::remove(home() / "Logs" / "Log_261215.log");
  servico.Timer1Timer();
  // The failed write did not stop the tick: all four passes were still recorded.
  EXPECT_EQ(servico.estado().monitoramento.ultimoTick.passos.size(), 4u);
  const std::string l = log();
  EXPECT_NE(l.find("14:05:09|Erro ao gravar estado.json: "), std::string::npos) << l;
  // The scripted passes log nothing, so the write error is the log's only line.
  EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1) << l;
  // The metrics file is still written when the state file is not.
  EXPECT_EQ(metricas().erro, "");
  EXPECT_THAT(arquivosLogs(), ::testing::ElementsAre("Log_261215.log", "estado.json", "norva_integra.prom"));
}

struct Saude {
  int status;
  std::string linha;
};

// Each case prepares its situation and then runs the health command on the state the service left.
TEST_F(MonitoramentoTest, HealthAnswersEachPluginStatus) {
  struct Caso {
    const char* nome;
    // The starting tick also happens at 14:05:09, so every age below is counted from it.
    std::function<void()> prepara;  // after a tick of four good passes at 14:05:09
    std::vector<std::string> opcoes;
    int status;
    std::string inicio;  // the line begins with this
  };
  // A tick where type 3 fails; the script is cleared afterwards, so later ticks in the same case
  // run good passes.
  auto tickFalho = [this] {
    roteiro["3"] = falho("erro ao criar ciclo: tabela | sumiu");
    servico.Timer1Timer();
    roteiro.clear();
  };
  // Changes the interval and ticks again, because health reads the interval from the state file
  // rather than from the service.
  auto intervalo = [this](std::chrono::milliseconds i) {
    servico.Timer1.Interval = i;
    servico.Timer1Timer();
  };
  const Caso casos[] = {
      {"fresh and good", [] {}, {}, 0,
       "NORVA-INTEGRA OK - last tick 0 s ago, 4 passes ok, 7 sent, 0 confirmed, 0 rejected, 0 settlements sent | "
       "age=0s;;30;0 passes_failed=0 documents_sent=7"},
      {"12 s later", [this] { clock().advance(12s); }, {}, 0, "NORVA-INTEGRA OK - last tick 12 s ago, 4 passes ok"},
      {"three intervals exactly", [this] { clock().advance(30s); }, {}, 0, "NORVA-INTEGRA OK - last tick 30 s"},
      {"past three intervals", [this] { clock().advance(31s); }, {}, 2,
       "NORVA-INTEGRA CRITICAL - no tick for 31 s (max-age 30 s) | age=31s;;30;0"},
      {"a longer max-age", [this] { clock().advance(31s); }, {"--max-age", "60"}, 0, "NORVA-INTEGRA OK - last tick 31"},
      {"a shorter max-age", [this] { clock().advance(6s); }, {"--max-age", "5"}, 2,
       "NORVA-INTEGRA CRITICAL - no tick for 6 s (max-age 5 s)"},
      {"a failed pass", tickFalho, {}, 1,
       "NORVA-INTEGRA WARNING - last tick 0 s ago, 1 of 4 passes failed, type 3: erro ao criar ciclo: tabela / sumiu "
       "| age=0s;;30;0 passes_failed=1"},
      {"a failed pass, too old", [&] { tickFalho(); clock().advance(40s); }, {}, 2, "NORVA-INTEGRA CRITICAL"},
      // The platform's words in the error line drive no terminal and forge no line.
      {"control characters in the error",
       [this] {
         // Escape, bell, delete and separator characters: each is expected to come out as a space,
         // so the text after the escape stays visible but can no longer act on a terminal.
         roteiro["3"] = falho("erro ao criar ciclo: a\x1b[31mb\ac\x7f\u0085d\u2028e\u2029f");
         servico.Timer1Timer();
         roteiro.clear();
       },
       {}, 1,
       "NORVA-INTEGRA WARNING - last tick 0 s ago, 1 of 4 passes failed, type 3: erro ao criar ciclo: a [31mb c  d "
       "e f | age=0s"},
      // Passes that could not authenticate end well but move nothing.
      {"a pass that could not authenticate",
       [this] {
         // A pass that ends well but records an authentication failure gives a warning while
         // passes_failed stays 0.
         roteiro["1"] = passo({});
         roteiro["1"].falhaAutenticacao = "Erro ao gerar o Token: HTTP/1.1 401 Unauthorized (invalid_client)";
         servico.Timer1Timer();
         roteiro.clear();
       },
       {}, 1,
       "NORVA-INTEGRA WARNING - last tick 0 s ago, type 1 could not authenticate: Erro ao gerar o Token: HTTP/1.1 401 "
       "Unauthorized (invalid_client) | age=0s;;30;0 passes_failed=0"},
      {"a failed pass and one that could not authenticate",
       [&] {
         // Type 0 could not authenticate and type 3 fails; the failed pass comes first in the
         // line.
         roteiro["0"] = passo({});
         roteiro["0"].falhaAutenticacao = "GET https://h/x: HTTP/1.1 401 Unauthorized";
         tickFalho();
       },
       {}, 1, "NORVA-INTEGRA WARNING - last tick 0 s ago, 1 of 4 passes failed, type 3: "},
      {"a state file of an older version, without auth_error",
       [this] {
         // Drops auth_error from every pass, as an older writer would, and expects exactly one to
         // be removed from each; the check must still answer OK.
         auto j = nlohmann::json::parse(readFile(home() / "Logs" / "estado.json"));
         for (auto& p : j["passes"]) EXPECT_EQ(p.erase("auth_error"), 1u);
         writeFile(home() / "Logs" / "estado.json", j.dump());
       },
       {}, 0, "NORVA-INTEGRA OK - last tick 0 s ago, 4 passes ok"},
      {"a clock set back", [this] { clock().advance(-1h); }, {}, 0, "NORVA-INTEGRA OK - last tick 0 s ago"},
      {"Intervalo 0", [&] { intervalo(0ms); }, {}, 3,
       "NORVA-INTEGRA UNKNOWN - the service runs with Intervalo 0 (no periodic ticks): give --max-age SECONDS"},
      {"Intervalo 0, max-age given", [&] { intervalo(0ms); }, {"--max-age", "10"}, 0, "NORVA-INTEGRA OK"},
      // Three intervals of 1.5 s: 4.5 s, taken up to whole seconds.
      {"an interval in milliseconds", [&] { intervalo(1500ms); clock().advance(5s); }, {}, 0,
       "NORVA-INTEGRA OK - last tick 5 s ago"},
      {"an interval in milliseconds, late", [&] { intervalo(1500ms); clock().advance(5001ms); }, {}, 2,
       "NORVA-INTEGRA CRITICAL - no tick for 5 s (max-age 5 s)"},
      {"no state file", [this] { std::filesystem::remove(home() / "Logs" / "estado.json"); }, {}, 3,
       "NORVA-INTEGRA UNKNOWN - no state file "},
      {"a state file of another shape", [this] { writeFile(home() / "Logs" / "estado.json", "{\"x\":1}"); }, {}, 3,
       "NORVA-INTEGRA UNKNOWN - "},
      {"half a file", [this] { writeFile(home() / "Logs" / "estado.json", "{\"ended_unix\": 17"); }, {}, 3,
       "NORVA-INTEGRA UNKNOWN - "},
      {"an unreadable state file",
       [this] {
         // A directory in place of the file: it exists, but it cannot be read as a file.
         std::filesystem::remove(home() / "Logs" / "estado.json");
         std::filesystem::create_directory(home() / "Logs" / "estado.json");
       },
       {}, 3, "NORVA-INTEGRA UNKNOWN - cannot read "},
      // The service goes on, but writes nothing an administrator can read
      // afterwards: as bad as no tick at all.
      {"an operation log that cannot be written",
       [this] {
         // The log path becomes a directory, so no later line can be written to it.
         std::filesystem::remove(home() / "Logs" / "Log_261215.log");
         std::filesystem::create_directory(home() / "Logs" / "Log_261215.log");
         // A log line written before the tick, the way a real pass starts, so the failure to write
         // happens during the check.
         erp::GeraLog("Conectou com DB ciclo: 2");  // as a real pass begins
         servico.Timer1Timer();
       },
       {}, 2,
       "NORVA-INTEGRA CRITICAL - last tick 0 s ago, cannot write the operation log " +
           (home() / "Logs" / "Log_261215.log").string() + ": "},
      {"a bad max-age", [] {}, {"--max-age", "dez"}, 3,
       "NORVA-INTEGRA UNKNOWN - --max-age needs a number of seconds, not 'dez'"},
      {"an unknown option", [] {}, {"--verbose"}, 3, "NORVA-INTEGRA UNKNOWN - health: unknown option --verbose"},
  };
  // The cases run in sequence and share one service, so each case rebuilds the same starting
  // state.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts with no Logs folder, so files left by the previous case cannot leak into
    // it.
    std::filesystem::remove_all(home() / "Logs");
    // The same fixed time and a 10 s interval for every case, giving the 30 s default max-age.
    clock().set(base::DateTime{2026, 12, 15, 14, 5, 9, 0});
    servico.Timer1.Interval = 10s;
    // Type 0 sends 7, which the OK line reports as "7 sent"; the other three types make up "4
    // passes ok".
    roteiro["0"] = passo({.documentosEnviados = 7});
    servico.Timer1Timer();
    roteiro.clear();
    c.prepara();
    std::ostringstream out;
    const int status = executaHealth(c.opcoes, out);
    const std::string linha = out.str();
    EXPECT_EQ(status, c.status) << linha;
    // rfind from position 0 checks only whether the line begins with the expected text.
    EXPECT_EQ(linha.rfind(c.inicio, 0), 0u) << linha;
    // The answer is a single line, as a monitoring plugin must print.
    EXPECT_EQ(std::count(linha.begin(), linha.end(), '\n'), 1) << linha;
  }
}

TEST(Health, TheCommandLineAnswersInPluginStatusesToo) {
  // An existing but empty home folder, which has no state file in it.
  norva::testing::TempDir vazio;
  struct Caso {
    std::vector<std::string> args;
    int status;
    std::string inicio;
  };
  // The missing folder is reported by its absolute path, whatever the current directory is.
  const Caso casos[] = {
      {{"health", "--home", "/nonexistent/norva"}, 3,
       "NORVA-INTEGRA UNKNOWN - home folder " + std::filesystem::absolute("/nonexistent/norva").string() +
           " does not exist"},
      {{"health", "--home", vazio.path().string()}, 3, "NORVA-INTEGRA UNKNOWN - no state file "},
      {{"health", "--home", vazio.path().string(), "--max-age", "x"}, 3, "NORVA-INTEGRA UNKNOWN - --max-age"},
      {{"help"}, 0, "usage: norva-integra"},
  };
  for (const auto& c : casos) {
    std::istringstream in;
    std::ostringstream out, err;
    // All output goes to out, including the errors; err must stay empty.
    EXPECT_EQ(executaLinhaComando(c.args, in, out, err), c.status) << c.args[0] << err.str();
    EXPECT_EQ(out.str().rfind(c.inicio, 0), 0u) << out.str();
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace norva::service
