// The program's own commands over the same set-up: `once` and `status` as an
// administrator or a cron job runs them, as separate processes.
#include "tests/e2e/CicloFixture.h"
#include "tests/support/Processo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace norva::testing {
namespace {

struct Resultado {
  int status = -1;
  std::string saida;  // standard output and error together
};

Resultado roda(const std::vector<std::string>& args) {
  Processo p(NORVA_PROGRAMA, args, /*comSaidaPadrao=*/true);
  Resultado r;
  r.saida = p.leSaida();
  r.status = p.aguardaFim(std::chrono::minutes(2));
  return r;
}

// Every operation log line the program wrote, whatever day its clock says.
std::vector<std::string> linhasDosLogs(const std::filesystem::path& home) {
  std::vector<std::string> linhas;
  if (!std::filesystem::exists(home / "Logs")) return linhas;
  for (const auto& e : std::filesystem::directory_iterator(home / "Logs")) {
    std::string texto = readFile(e.path());
    std::size_t i = 0;
    while (i < texto.size()) {
      std::size_t fim = texto.find("\r\n", i);
      if (fim == std::string::npos) fim = texto.size();
      const std::string l = texto.substr(i, fim - i);
      linhas.push_back(l.substr(l.find('|') + 1));
      i = fim + 2;
    }
  }
  return linhas;
}

class ProgramaTest : public CicloTest {
 protected:
  ProgramaTest() {
    const auto& c = plataforma().credentials();
    const auto arquivo = home() / "credenciais.ini";
    writeFile(arquivo, "[Credenciais]\r\ntoken_endpoint=" + plataforma().tokenUrl() + "\r\nclient_id=" + c.clientId +
                           "\r\nclient_secret=" + c.clientSecret + "\r\naudience=" + c.audience +
                           "\r\nca_bundle=" + plataforma().caFile().string() + "\r\n");
    ::chmod(arquivo.c_str(), 0600);
  }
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
  for (const auto& l : linhasDosLogs(home())) desconexoes += l == "Desconectou o Banco ciclo: 1";
  EXPECT_EQ(desconexoes, 4);

  // The second run sends nothing again and confirms what the first sent.
  const Resultado segunda = roda({"once", "--home", home().string()});
  EXPECT_EQ(segunda.status, 0) << segunda.saida;
  EXPECT_EQ(plataforma().batches().size(), 4u);

  const Resultado depois = roda({"status", "--home", home().string()});
  ASSERT_EQ(depois.status, 0) << depois.saida;
  EXPECT_THAT(depois.saida, ::testing::ContainsRegex("3 NFCE +0 +0 +1 +0 +1"));
}

TEST_P(ProgramaTest, OnceExitsWithOneWhenAPassFailed) {
  criaEsquema();
  escreveTIIni(base_.senha(), pg() ? "norva_nao_existe" : (home() / "nao-existe.fdb").string());
  const Resultado r = roda({"once", "--home", home().string()});
  EXPECT_EQ(r.status, 1) << r.saida;
  const Resultado s = roda({"status", "--home", home().string()});
  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.saida, ::testing::HasSubstr("norva-integra: status: cannot connect: "));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, ProgramaTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
