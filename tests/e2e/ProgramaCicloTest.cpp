// The program's own commands over the same set-up: `once` and `status` as an
// administrator or a cron job runs them, as separate processes.
#include "tests/e2e/CicloFixture.h"
#include "tests/support/Processo.h"

#include "api/ArquivoEnvio.h"
#include "flows/Baixas.h"
#include "service/comandos/LinhaComando.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace norva::testing {
namespace {

// `status` is -1 only until roda fills it with the exit status.
struct Resultado {
  int status = -1;
  std::string saida;  // standard output and error together
};

// Runs the program as its own process. Its combined output is read first, then the exit is awaited
// for up to two minutes.
Resultado roda(const std::vector<std::string>& args) {
  Processo p(NORVA_PROGRAMA, args, /*comSaidaPadrao=*/true);
  Resultado r;
  r.saida = p.leSaida();
  r.status = p.aguardaFim(std::chrono::minutes(2));
  return r;
}

// Every operation log line the program wrote, whatever day its clock says.
std::vector<std::string> linhasDosLogs(const std::filesystem::path& home) {
  // A missing Logs folder yields no lines rather than an error.
  std::vector<std::string> linhas;
  if (!std::filesystem::exists(home / "Logs")) return linhas;
  for (const auto& e : std::filesystem::directory_iterator(home / "Logs")) {
    std::string texto = readFile(e.path());
    std::size_t i = 0;
    while (i < texto.size()) {
      // Lines end in CRLF. When the last line has no CRLF, `fim` becomes the text's size, and `i`
      // moves past the end, which stops the loop.
      std::size_t fim = texto.find("\r\n", i);
      if (fim == std::string::npos) fim = texto.size();
      const std::string l = texto.substr(i, fim - i);
      // Keeps the text after the first '|'. A line with no '|' is kept whole, because npos + 1
      // wraps to 0.
      linhas.push_back(l.substr(l.find('|') + 1));
      i = fim + 2;
    }
  }
  return linhas;
}

class ProgramaTest : public CicloTest {
 protected:
  // Credentials are written when the fixture is built, so every program run in a test finds them
  // in the home folder.
  ProgramaTest() { escreveCredenciais(); }

  // How many uploads the stand-in kept for the file.
  std::size_t envios(const std::string& arquivo) {
    // Counts the batches whose file name equals `arquivo`, so a file uploaded twice counts 2.
    const auto lotes = plataforma().batches();
    return static_cast<std::size_t>(
        std::count_if(lotes.begin(), lotes.end(), [&](const auto& b) { return b.fileName == arquivo; }));
  }

  // The operation log lines that hold `trecho`.
  std::vector<std::string> linhasCom(const std::string& trecho) {
    std::vector<std::string> r;
    for (const auto& l : linhasDosLogs(home())) {
      if (l.find(trecho) != std::string::npos) r.push_back(l);
    }
    return r;
  }
};

// Waits up to `limite` for `condicao`, looking again every 20 ms.
bool aguarda(const std::function<bool()>& condicao, std::chrono::milliseconds limite = std::chrono::seconds(60)) {
  // A condition that is already true returns at once without sleeping. The steady clock keeps the
  // limit unaffected by changes to the wall clock.
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() >= fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Holds back the answer to the first upload of `arquivo` until solta() (or
// the end of the object), and says when that upload has arrived.
class PrimeiroEnvioRetido {
 public:
  PrimeiroEnvioRetido(sandbox::PlatformSandbox& p, std::string arquivo) : p_(p) {
    // Matches only a POST to /invoice/v3/batches whose multipart body names `arquivo`. Only the
    // first such request is held; later ones pass, because `chegou_` is already set.
    p_.observe([this, arquivo = std::move(arquivo)](const sandbox::ReceivedRequest& r) {
      if (r.method != "POST" || r.path != "/invoice/v3/batches" ||
          r.body.find("filename=\"" + arquivo + "\"") == std::string::npos)
        return;
      std::unique_lock lock(m_);
      if (chegou_) return;
      chegou_ = true;
      cv_.notify_all();
      // Blocks inside the observer, and so holds that upload's answer, until solta() sets
      // `solto_`.
      cv_.wait(lock, [this] { return solto_; });
    });
  }
  ~PrimeiroEnvioRetido() {
    // Releases a held request before removing the observer, so no upload is left blocked when the
    // object goes away.
    solta();
    p_.observe(nullptr);
  }
  bool aguardaChegada() {
    std::unique_lock lock(m_);
    // Returns false if no matching upload arrived within 60 s.
    return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return chegou_; });
  }
  void solta() {
    std::lock_guard lock(m_);
    solto_ = true;
    cv_.notify_all();
  }

 private:
  sandbox::PlatformSandbox& p_;
  std::mutex m_;
  std::condition_variable cv_;
  bool chegou_ = false;
  bool solto_ = false;
};

// `norva-integra run` on the home folder, stopped as systemd stops it.
class ServicoRodando {
 public:
  // Starts `run` on the home folder with `--start-wait 0`, keeping its output.
  explicit ServicoRodando(const std::filesystem::path& home)
      : p_(NORVA_PROGRAMA, {"run", "--home", home.string(), "--start-wait", "0"}, true) {}
  // Sends SIGTERM and returns the exit status, waiting up to two minutes.
  int para() {
    ::kill(p_.pid(), SIGTERM);
    return p_.aguardaFim(std::chrono::minutes(2));
  }

 private:
  Processo p_;
};

TEST_P(ProgramaTest, OnceUploadsEveryPendingDocumentOnceAndStatusCountsThem) {
  criaEsquema();
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""},
          {"A1", "1", xml("2", "1"), "", "", "", ""},
          {"A2", "2", xml("3", "1"), "", "", "", ""},
          {"A3", "3", xml("4", "1"), "", "", "", ""},
          {"B3", "3", xml("5", "1"), "", "", "I", ""}});  // stuck: "I" without a protocol

  const Resultado antes = roda({"status", "--json", "--home", home().string()});
  ASSERT_EQ(antes.status, 0) << antes.saida;
  EXPECT_THAT(antes.saida, ::testing::HasSubstr(
                               R"("3":{"pending":1,"sent":0,"confirmed":0,"rejected":0,"stuck":1})"));

  const Resultado primeira = roda({"once", "--home", home().string()});
  EXPECT_EQ(primeira.status, 0) << primeira.saida;
  // Four batches: A0 to A3. B3 is not re-sent.
  EXPECT_EQ(plataforma().batches().size(), 4u);
  for (const auto& [chave, estado] : estadoDocumentos()) {
    EXPECT_EQ(estado.first, "I") << chave;
    if (chave != "B3/3") {
      EXPECT_NE(estado.second, "<null>") << chave;
    }
  }
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM LOG_INTEGRACAO WHERE EVENTO = 'Envio de XML'"),
            (std::vector<std::vector<std::string>>{{"4"}}));
  int desconexoes = 0;
  // Counts exact matches of the disconnect line for cycle 1; the first run must write four.
  for (const auto& l : linhasDosLogs(home())) desconexoes += l == "Desconectou o Banco ciclo: 1";
  EXPECT_EQ(desconexoes, 4);

  // The second run sends nothing again and confirms what the first sent.
  const Resultado segunda = roda({"once", "--home", home().string()});
  EXPECT_EQ(segunda.status, 0) << segunda.saida;
  // The second run adds no batch, so nothing is uploaded twice.
  EXPECT_EQ(plataforma().batches().size(), 4u);

  const Resultado depois = roda({"status", "--home", home().string()});
  ASSERT_EQ(depois.status, 0) << depois.saida;
  // The regex allows any run of spaces between the type's counts in the text table.
  EXPECT_THAT(depois.saida, ::testing::ContainsRegex("3 NFCE +0 +0 +1 +0 +1"));
  // The titles' first column is every title not sent yet, settled or not and
  // whatever its document's state: no "pending" that would never move. The
  // JSON keeps its names.
  EXPECT_THAT(depois.saida, ::testing::HasSubstr("\n                      pending       sent  confirmed"
                                                 "   rejected      stuck\n0 NOTAS SAIDA "));
  EXPECT_THAT(depois.saida, ::testing::HasSubstr("\n                     not sent       sent  confirmed"
                                                 "   rejected      stuck\nreceivables "));
}

TEST_P(ProgramaTest, OnceWhileRunWorksOnTheSameHomeIsRefusedAndNothingIsSentTwice) {
  criaEsquema();
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""}, {"A1", "1", xml("2", "1"), "", "", "", ""}});
  // The answer to A0.xml's upload is held, so run's first tick stays busy while `once` starts.
  PrimeiroEnvioRetido retido(plataforma(), "A0.xml");
  ServicoRodando servico(home());
  ASSERT_TRUE(retido.aguardaChegada());  // run's first tick is in the middle of its upload

  const Resultado once = roda({"once", "--home", home().string()});
  // Exit status 75 is the refusal given while the service holds the home folder.
  EXPECT_EQ(once.status, 75) << once.saida;
  EXPECT_THAT(once.saida, ::testing::HasSubstr("norva-integra: once: the service holds the home folder " +
                                               home().string()))
      << once.saida;

  retido.solta();
  // After the release, run goes on to A1. Waiting for A1's upload shows run finished its walk
  // before it is stopped.
  EXPECT_TRUE(aguarda([&] { return envios("A1.xml") > 0; }));
  EXPECT_EQ(servico.para(), 0);
  // Each file was uploaded exactly once, although `once` was started during run's tick.
  EXPECT_EQ(envios("A0.xml"), 1u);
  EXPECT_EQ(envios("A1.xml"), 1u);
  for (const auto& [chave, estado] : estadoDocumentos()) EXPECT_NE(estado.first, "<null>") << chave;
}

TEST_P(ProgramaTest, RunSkipsTicksWhileAnotherProcessHoldsTheHomeAndGoesOnWhenItIsFree) {
  criaEsquema();
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""}});
  // The test holds the home folder's lock file itself with a non-blocking exclusive flock, so run
  // finds it taken.
  const auto trava = home() / "norva_integra.lock";
  const int fd = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ServicoRodando servico(home());
  const std::string pulado = "outro processo do norva-integra trabalha na pasta " + home().string();
  // Two skip lines show at least two ticks were skipped, not just the first.
  EXPECT_TRUE(aguarda([&] { return linhasCom(pulado).size() >= 2; }));
  EXPECT_TRUE(plataforma().batches().empty());
  // No disconnect line means no skipped tick worked a cycle on the database.
  EXPECT_TRUE(linhasCom("Desconectou o Banco ciclo").empty());

  ::close(fd);
  // Once the descriptor is closed, the lock is free and run's next tick uploads A0.
  EXPECT_TRUE(aguarda([&] { return envios("A0.xml") > 0; }));
  EXPECT_EQ(servico.para(), 0);
  EXPECT_EQ(envios("A0.xml"), 1u);
  EXPECT_EQ(estadoDocumentos().at("A0/0").first.empty(), false);
}

TEST_P(ProgramaTest, WhileAnotherProcessHoldsTheHomeCommandsThatWriteAreRefusedAndThoseThatReadAreNot) {
  criaEsquema();  // documents with their integration columns; receivables and payables without
  // A0 starts as "E" with protocol L1, so a refused requeue is seen as that pair left unchanged.
  insere({{"A0", "0", xml("1", "1"), "", "", "E", "L1"}, {"A1", "1", xml("2", "1"), "", "", "", ""}});
  const int fd = ::open((home() / "norva_integra.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string ocupada = "the service holds the home folder " + home().string();
  struct Caso {
    std::vector<std::string> args;
    int status;
    std::string trecho;
  };
  // Writing commands (once, requeue) exit 75. Reading commands (check, status, history, dry run,
  // health) still run, and check reports that it skipped the schema upgrade.
  const std::vector<Caso> casos{
      {{"once"}, 75, "norva-integra: once: " + ocupada},
      {{"requeue", "--chave", "A0", "--tipo", "0", "--yes"}, 75, "norva-integra: requeue: " + ocupada},
      {{"check"}, 0, "schema:       not upgraded: " + ocupada},
      {{"status"}, 0, "0 NOTAS SAIDA"},
      {{"history", "A0"}, 0, "A0"},
      {{"once", "--dry-run"}, 0, "A1"},
      {{"health"}, 3, "UNKNOWN"},  // no tick has ended: nothing to judge, but not refused
  };
  for (const auto& c : casos) {
    std::vector<std::string> args = c.args;
    // Every case gets the same `--home` appended after its own arguments.
    args.insert(args.end(), {"--home", home().string()});
    const Resultado r = roda(args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << "\n" << r.saida;
    EXPECT_THAT(r.saida, ::testing::HasSubstr(c.trecho)) << ::testing::PrintToString(c.args);
  }
  // Nothing was sent or changed, and the schema was not upgraded under the holder.
  EXPECT_TRUE(plataforma().batches().empty());
  // A0 is still "E"/L1, so the refused requeue changed nothing.
  EXPECT_EQ(estadoDocumentos().at("A0/0"), std::make_pair(std::string("E"), std::string("L1")));
  EXPECT_EQ(estadoDocumentos().at("A1/1").first, "<null>");
  // RECEBER_01 still lacks STATUS_DOMINIO, which shows no command upgraded the schema while the
  // lock was held.
  EXPECT_ANY_THROW(consulta("SELECT STATUS_DOMINIO FROM RECEBER_01"));

  ::close(fd);
  // With the lock released, the same requeue succeeds and clears A0's state.
  const Resultado r = roda({"requeue", "--chave", "A0", "--tipo", "0", "--yes", "--home", home().string()});
  EXPECT_EQ(r.status, 0) << r.saida;
  EXPECT_EQ(estadoDocumentos().at("A0/0").first, "<null>");
}

// Rounded to cents, as the sample stores its amounts.
long long centavos(double v) { return std::llround(v * 100); }

// Rounds through cents and back; for example, 12.3456 becomes 1234.56, then 1235, then 12.35.
double comoGravado(double v) { return static_cast<double>(centavos(v)) / 100; }

base::DateTime dataDe(const amostra::Data& d) { return base::DateTime{d.ano, d.mes, d.dia}; }

TEST_P(ProgramaTest, ThreeOnceRunsTakeDocumentsAndTheirSettlementsFromPendingToConfirmed) {
  const amostra::Opcoes o;
  // Builds the 16-row sample both as data (`d`) and as SQL, so the expected files are worked out
  // from the same rows the database holds.
  const amostra::DadosAmostra d = amostra::dadosAmostra(o, 16);
  std::vector<std::string> comandos = amostra::comandosEsquema(banco(), o);
  const auto dados = amostra::comandosDados(banco(), o, 16);
  comandos.insert(comandos.end(), dados.begin(), dados.end());
  executa(comandos);
  // The stand-in rejects one outgoing NF-e whose receivables are settled.
  const amostra::LinhaNotaXML& rejeitado = d.documentos.at(8);
  ASSERT_EQ(rejeitado.tipoEmissao, "0");
  ASSERT_FALSE(rejeitado.baixado);
  plataforma().setVerdict(rejeitado.chave + ".xml", "E01", "Rejeitada");

  // What must be sent, worked out from the sample's rows: the file name of
  // each settlement and its document.
  std::map<std::string, std::string> esperado;
  std::map<std::string, const amostra::LinhaEntidade*> entidades;
  for (const auto& e : d.entidades) entidades[e.codcli] = &e;
  for (const auto& n : d.notas) {
    const auto doc = std::find_if(d.documentos.begin(), d.documentos.end(),
                                  [&](const auto& x) { return x.chave == n.chaveNfe; });
    // Skips documents marked `baixado` and the rejected one; neither has settlements expected.
    if (doc->baixado || doc->chave == rejeitado.chave) continue;
    // Type "0" titles are found by the note's fatura; other types by codven plus "C", for example
    // "V3" becomes "V3C".
    const std::string fatura = doc->tipoEmissao == "0" ? n.fatura : n.codven + "C";
    for (const auto& r : d.receber) {
      if (r.fatura != fatura || r.codcli != n.codcli) continue;
      // Balances are compared in whole cents to avoid floating error; for example, 10 + 0 - 10 - 0
      // = 0 is settled, and anything above 0 is skipped.
      if (centavos(r.valor2) + centavos(r.juros) - centavos(r.valorPago) - centavos(r.desconto) > 0) continue;
      std::optional<amostra::Data> pagamento;
      for (const auto& b : d.recebimentos) {
        // When several receipt rows match, the last one wins.
        if (b.numero == r.numero) pagamento = b.pagamento;
      }
      if (!pagamento) continue;
      flows::ParcelaBaixa p{n.serie, n.fatura, dataDe(r.vencimento), dataDe(*pagamento), comoGravado(r.valorPago),
                            comoGravado(r.juros), comoGravado(r.desconto), entidades.at(r.codcli)->cnpj, r.numero};
      // Each expected file is keyed by the name nomeBaseArquivo gives the title number plus
      // ".xml". Its content is the Baixas output followed by CRLF.
      esperado[api::nomeBaseArquivo(r.numero) + ".xml"] =
          flows::Baixas("12345678000195", flows::TipoBaixa::Receber, doc->tipoEmissao, p) + "\r\n";
    }
  }
  auto pagamentoDe = [&](const std::string& ap) {
    std::optional<amostra::Data> r;
    for (const auto& l : d.pagamentos) {
      if (l.numAp == ap) r = l.lancamento;
    }
    return r;
  };
  auto quitado = [](const amostra::LinhaPagto& p) {
    // A payable is settled when value - paid + interest - discount - returned is at most 0 cents.
    return centavos(p.valor) - centavos(p.valPag) + centavos(p.juros) - centavos(p.desconto) - centavos(p.valDev) <= 0;
  };
  for (const auto& n : d.notasEntrada) {
    const auto doc = std::find_if(d.documentos.begin(), d.documentos.end(),
                                  [&](const auto& x) { return x.chave == n.nsu; });
    for (const auto& p : d.pagar) {
      if (p.docto != n.notaFiscal || p.codcre != n.credor) continue;
      std::optional<amostra::Data> pagamento;
      if (p.status == "N" && quitado(p)) pagamento = pagamentoDe(p.numAp);
      // A "G" payable of a type "2" document takes its payment date from the settled "N" payable
      // its nrBanco names.
      if (p.status == "G" && doc->tipoEmissao == "2") {
        for (const auto& q : d.pagar) {
          if (q.numAp == p.nrBanco && q.status == "N" && quitado(q)) pagamento = pagamentoDe(q.numAp);
        }
      }
      if (!pagamento) continue;
      flows::ParcelaBaixa b{n.serie, n.notaFiscal, dataDe(p.vencimento), dataDe(*pagamento), comoGravado(p.valPag),
                            comoGravado(p.juros), comoGravado(p.desconto), entidades.at(p.codcre)->cnpj, p.dupli};
      esperado[api::nomeBaseArquivo(p.numAp) + ".xml"] =
          flows::Baixas("12345678000195", flows::TipoBaixa::Pagar, doc->tipoEmissao, b) + "\r\n";
    }
  }
  // At least eight settlements are expected, so the comparison below cannot pass on a sample that
  // settles almost nothing.
  ASSERT_GE(esperado.size(), 8u);

  // Three runs: upload, then confirmation and settlements, then confirmation of those.
  for (int i = 0; i < 3; ++i) {
    const Resultado r = roda({"once", "--home", home().string()});
    EXPECT_EQ(r.status, 0) << r.saida;
  }

  std::map<std::string, std::string> enviados;
  for (const auto& b : plataforma().batches()) {
    // Only batches containing <Baixas> are settlements; document uploads are left out.
    if (b.content.find("<Baixas>") != std::string::npos) enviados[b.fileName] = b.content;
  }
  EXPECT_EQ(enviados, esperado);
  for (const auto& [chave, estado] : estadoDocumentos()) {
    const bool baixado = chave == d.documentos.at(0).chave + "/0";
    // The first sample document is expected to stay null, the rejected one "E", and every other
    // document "S".
    EXPECT_EQ(estado.first, baixado ? "<null>" : chave == rejeitado.chave + "/0" ? "E" : "S") << chave;
  }
  // Every settlement sent is confirmed; nothing else moved.
  const auto confirmados = consulta(
      "SELECT NUMERO FROM RECEBER_01 WHERE STATUS_DOMINIO = 'S' UNION ALL "
      "SELECT NUM_AP FROM PAGTO_01 WHERE STATUS_DOMINIO = 'S'");
  // Together with the two counts that follow, this shows exactly the sent settlements were
  // confirmed and no other title took a state.
  EXPECT_EQ(confirmados.size(), esperado.size());
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM RECEBER_01 WHERE STATUS_DOMINIO IS NOT NULL AND STATUS_DOMINIO <> 'S'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM PAGTO_01 WHERE STATUS_DOMINIO IS NOT NULL AND STATUS_DOMINIO <> 'S'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// A walk's progress reaches the console of once only: a pipe gets plain
// lines (the first and the last here, at half a second a row), the
// operation log none of them; status tells the same backlog beforehand.
TEST_P(ProgramaTest, OnceTellsAPipeHowFarEachUploadWalkHasComeInPlainLines) {
  criaEsquema();
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""},
          {"E1", "1", xml("2", "1"), "", "", "", ""},
          {"E2", "1", xml("3", "1"), "", "", "", ""},
          {"E3", "1", xml("4", "1"), "", "", "", ""}});

  const Resultado status = roda({"status", "--home", home().string()});
  ASSERT_EQ(status.status, 0) << status.saida;
  // Backlog is pending uploads times 500 ms: type 0 has 1 and type 1 has 3. Type 2 has none, so
  // "none" is printed.
  EXPECT_THAT(status.saida, ::testing::HasSubstr("\nupload backlog at 500 ms per document:\n"
                                                 "  0 NOTAS SAIDA             1  less than 1 min\n"
                                                 "  1 NOTAS ENTRADA           3  less than 1 min\n"
                                                 "  2 CTE                     0  none\n"))
      << status.saida;
  const Resultado json = roda({"status", "--json", "--home", home().string()});
  ASSERT_EQ(json.status, 0) << json.saida;
  // The JSON gives the same backlog in milliseconds: 1 × 500 and 3 × 500.
  EXPECT_THAT(json.saida, ::testing::HasSubstr(R"("upload_pace_ms":500,"backlog_ms":{"0":500,"1":1500,"2":0,"3":0})"));

  const Resultado once = roda({"once", "--home", home().string()});
  EXPECT_EQ(once.status, 0) << once.saida;
  EXPECT_EQ(plataforma().batches().size(), 4u);
  // Only types with uploads print progress lines: a start line ("0 of N") and a "done" line.
  EXPECT_EQ(once.saida,
            "0 NOTAS SAIDA: 0 of 1, less than 1 min left\n"
            "0 NOTAS SAIDA: 1 of 1, done\n"
            "1 NOTAS ENTRADA: 0 of 3, less than 1 min left\n"
            "1 NOTAS ENTRADA: 3 of 3, done\n");
  // Progress lines go to the console only, never to the operation log.
  EXPECT_THAT(linhasCom("NOTAS ENTRADA: "), ::testing::IsEmpty());

  // Nothing left: nothing to tell.
  const Resultado segunda = roda({"once", "--home", home().string()});
  EXPECT_EQ(segunda.status, 0) << segunda.saida;
  // With nothing pending, the second run prints nothing at all.
  EXPECT_EQ(segunda.saida, "");
}

// The terminal form, with the program told that its stderr is one: one line
// rewritten in place per walk, ended when the walk ends; stdout stays empty.
TEST_P(ProgramaTest, OnceOnATerminalRewritesOneProgressLinePerWalkInPlace) {
  criaEsquema();
  insere({{"E1", "1", xml("2", "1"), "", "", "", ""}, {"E2", "1", xml("3", "1"), "", "", "", ""}});
  std::istringstream entrada;
  std::ostringstream saida, erro;
  const int status = service::executaLinhaComando({"once", "--home", home().string()}, entrada, saida, erro,
                                                  /*errNoTerminal=*/true);
  EXPECT_EQ(status, 0) << erro.str();
  EXPECT_EQ(plataforma().batches().size(), 2u);
  EXPECT_EQ(saida.str(), "");
  const std::string restando = "1 NOTAS ENTRADA: 1 of 2, less than 1 min left";
  const std::string fim = "1 NOTAS ENTRADA: 2 of 2, done";
  // Each update begins with \r to overwrite the line. The "done" text is 29 characters against 45
  // for the previous line, so 16 spaces blank the leftover. It is then written once more with \r
  // and ended with a newline.
  EXPECT_EQ(erro.str(), "\r1 NOTAS ENTRADA: 0 of 2, less than 1 min left\r" + restando + "\r" + fim +
                            std::string(restando.size() - fim.size(), ' ') + "\r" + fim + "\n");
}

TEST_P(ProgramaTest, OnceExitsWithOneWhenAPassFailed) {
  criaEsquema();
  // The TI ini points at a database that does not exist, a PostgreSQL name or a Firebird file
  // depending on the backend.
  escreveTIIni(base_.senha(), pg() ? "norva_nao_existe" : (home() / "nao-existe.fdb").string());
  const Resultado r = roda({"once", "--home", home().string()});
  // `once` exits 1 when a pass fails, and `status` exits 1 with the connection error.
  EXPECT_EQ(r.status, 1) << r.saida;
  const Resultado s = roda({"status", "--home", home().string()});
  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.saida, ::testing::HasSubstr("norva-integra: status: cannot connect: "));
}

}  // namespace

// Runs the program tests on PostgreSQL, Firebird server and embedded Firebird.
INSTANTIATE_TEST_SUITE_P(ERP, ProgramaTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
