// The status page of `norva-integra run` as a person sees it: the service
// runs as a process over the stand-in and a database with pending, confirmed
// and rejected documents, and headless Chromium loads the page.
#include "tests/e2e/CicloFixture.h"
#include "tests/painel/ClienteHttp.h"
#include "tests/support/Processo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace norva::testing {
namespace {

using ::testing::HasSubstr;

// Waits up to `limite` for `condicao`, looking again every 50 ms.
bool aguarda(const std::function<bool()>& condicao, std::chrono::milliseconds limite = std::chrono::seconds(60)) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() >= fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The program's path on PATH, "" when it is not installed.
std::string noPath(const std::string& nome) {
  const char* path = std::getenv("PATH");
  std::stringstream s(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string d; std::getline(s, d, ':');) {
    const auto p = std::filesystem::path(d) / nome;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

class PainelRunTest : public CicloTest {
 protected:
  PainelRunTest() { escreveCredenciais(); }

  // Every operation log line the process wrote, whatever day its clock says.
  std::vector<std::string> linhasDoProcesso() {
    std::vector<std::string> r;
    if (!std::filesystem::exists(home() / "Logs")) return r;
    for (const auto& e : std::filesystem::directory_iterator(home() / "Logs")) {
      if (e.path().filename().string().rfind("Log_", 0) != 0) continue;
      for (auto& l : mensagensDoLog(e.path())) r.push_back(std::move(l));
    }
    return r;
  }

  // The listener's port, from the operation log line the start writes.
  std::optional<std::uint16_t> portaDoLog() {
    static const std::regex linha(R"(Painel em http://127\.0\.0\.1:(\d+)/)");
    for (const auto& l : linhasDoProcesso()) {
      std::smatch m;
      if (std::regex_search(l, m, linha)) return static_cast<std::uint16_t>(std::stoi(m[1]));
    }
    return std::nullopt;
  }

  // Chromium in headless mode on a profile of its own (--no-sandbox: the
  // tests run as root); answers what it wrote to standard error.
  std::string chromium(const std::string& chromiumPath, const std::vector<std::string>& opcoes) {
    TempDir perfil;
    std::vector<std::string> args{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                  "--disable-dev-shm-usage", "--user-data-dir=" + perfil.path().string()};
    args.insert(args.end(), opcoes.begin(), opcoes.end());
    Processo p(chromiumPath, args, /*comSaidaPadrao=*/false);
    const std::string erros = p.leSaida();
    EXPECT_EQ(p.aguardaFim(std::chrono::minutes(2)), 0) << erros;
    return erros;
  }
};

TEST_P(PainelRunTest, APersonReadsTheBacklogTheVerdictsAndTheChartOffThePage) {
  const std::string navegador = noPath("chromium");
  if (navegador.empty()) GTEST_SKIP() << "chromium not installed (scripts/packages.d/painel.txt)";

  criaEsquema();
  // A0 is confirmed, A1 rejected; B0 and B1 come back without a batch id on
  // every upload and stay pending.
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""},
          {"A1", "0", xml("2", "1"), "", "", "", ""},
          {"B0", "0", xml("3", "1"), "", "", "", ""},
          {"B1", "0", xml("4", "1"), "", "", "", ""}});
  plataforma().setVerdict("A1.xml", "E01", "Rejeitada: <CNPJ> do emitente invalido");
  sandbox::Fault semId;
  semId.kind = sandbox::Fault::Kind::BlankId;
  plataforma().setFault(sandbox::Route::Upload, semId, "B0.xml");
  plataforma().setFault(sandbox::Route::Upload, semId, "B1.xml");
  writeFile(home() / "Config.ini", readFile(home() / "Config.ini") + "Painel=127.0.0.1:0\r\n");

  Processo run(NORVA_PROGRAMA, {"run", "--home", home().string(), "--start-wait", "0"}, true);
  std::optional<std::uint16_t> porta;
  ASSERT_TRUE(aguarda([&] { return (porta = portaDoLog()).has_value(); })) << ::testing::PrintToString(linhasDoProcesso());

  // Until the second tick has asked about what the first one sent.
  ASSERT_TRUE(aguarda([&] {
    const auto m = get(*porta, "/metrics");
    return m.corpo.find("norva_integra_documents_rejected_total{company=\"01\",type=\"0\"} 1") != std::string::npos &&
           m.corpo.find("norva_integra_documents_confirmed_total{company=\"01\",type=\"0\"} 1") != std::string::npos;
  }));
  const auto saude = get(*porta, "/health");
  EXPECT_EQ(saude.status, 200) << saude.corpo;
  EXPECT_EQ(nlohmann::json::parse(saude.corpo)["status"], "OK");

  const std::filesystem::path artefatos = std::filesystem::path(NORVA_ARTEFATOS);
  std::filesystem::create_directories(artefatos);
  const std::string url = "http://127.0.0.1:" + std::to_string(*porta) + "/";
  const auto imagem = artefatos / ("painel-" + nomeDoBackend({GetParam(), 0}) + ".png");
  std::filesystem::remove(imagem);
  chromium(navegador, {"--window-size=1100,1400", "--screenshot=" + imagem.string(), url});
  EXPECT_GT(std::filesystem::exists(imagem) ? std::filesystem::file_size(imagem) : 0u, 10000u);

  TempDir saida;
  const auto dom = saida.path() / "dom.html";
  // --dump-dom writes to standard output: through a shell that sends it to a file.
  Processo sh("/bin/sh", {"-c", "exec \"$0\" --headless --no-sandbox --disable-gpu --no-first-run "
                                "--disable-dev-shm-usage --user-data-dir=\"$1\" --dump-dom \"$2\" > \"$3\"",
                          navegador, (saida.path() / "perfil").string(), url, dom.string()});
  const std::string erros = sh.leSaida();
  ASSERT_EQ(sh.aguardaFim(std::chrono::minutes(2)), 0) << erros;
  const std::string texto = readFile(dom);

  // What a person reads: the company, the backlog of type 0 and how long it
  // takes, the rejected key with the platform's words, the chart.
  EXPECT_THAT(texto, HasSubstr("empresa <span id=\"empresa\">01</span>"));
  EXPECT_THAT(texto, HasSubstr("<td class=\"num pendentes\">2</td><td class=\"num\">1 s</td>"));
  EXPECT_THAT(texto, ::testing::ContainsRegex("<tr class=\"rejeicao\"><td>[^<]+</td><td>0</td><td class=\"chave\">A1</td>"));
  EXPECT_THAT(texto, HasSubstr("Rejeitada: &lt;CNPJ&gt; do emitente invalido"));
  EXPECT_THAT(texto, ::testing::ContainsRegex("<tr class=\"confirmacao\"><td>[^<]+</td><td>0</td><td class=\"chave\">A0</td>"));
  EXPECT_THAT(texto, HasSubstr("<svg"));
  EXPECT_THAT(texto, HasSubstr("class=\"barra\""));
  EXPECT_THAT(texto, ::testing::Not(HasSubstr(plataforma().credentials().clientSecret)));

  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.aguardaFim(std::chrono::minutes(2)), 0);
  // Stopped with the service: nobody listens any more.
  EXPECT_EQ(get(*porta, "/health").status, -1);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, PainelRunTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
