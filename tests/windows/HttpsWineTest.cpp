// The Windows HTTPS exchange (WinHTTP) against the platform stand-in, a Linux
// process on the same loopback: scripts/test-windows starts two stand-ins
// (one with a certificate for another host name) and names their settings
// files in NORVA_WINE_PLATAFORMA and NORVA_WINE_PLATAFORMA_OUTRA. Run without
// them (a bare run of the executable), the tests are skipped. The stand-ins
// are addressed as localhost: Wine's WinHTTP matches only host names, not
// the IP addresses a certificate may name. The total time-out is not checked
// here: Wine's WinHTTP keeps waiting on a stalled TLS answer whatever the
// receive time-outs say.
#include "api/ClientePlataforma.h"
#include "api/Erros.h"
#include "api/Http.h"
#include "base/CodePage.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace norva::testing {
namespace {

using Json = nlohmann::json;

// KEY=VALUE lines of a stand-in's sandbox.env ("#" lines are comments).
std::optional<std::map<std::string, std::string>> leAmbiente(const char* variavel) {
  const char* caminho = std::getenv(variavel);
  if (caminho == nullptr || *caminho == '\0') return std::nullopt;
  std::ifstream in(caminho);
  if (!in) throw std::runtime_error(std::string("cannot read ") + caminho);
  std::map<std::string, std::string> v;
  std::string linha;
  while (std::getline(in, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const auto igual = linha.find('=');
    if (linha.empty() || linha[0] == '#' || igual == std::string::npos) continue;
    v[linha.substr(0, igual)] = linha.substr(igual + 1);
  }
  return v;
}

class HttpsWine : public TempHomeTest {
 protected:
  void SetUp() override {
    plataforma_ = leAmbiente("NORVA_WINE_PLATAFORMA");
    outra_ = leAmbiente("NORVA_WINE_PLATAFORMA_OUTRA");
    if (!plataforma_ || !outra_) GTEST_SKIP() << "no stand-in given (scripts/test-windows starts them)";
    const auto& p = *plataforma_;
    estado.chaveCliente = p.at("SANDBOX_CHAVE_CLIENTE");
    estado.endereco = p.at("SANDBOX_ENDERECO");
    estado.empresa = "01";
    config.tokenEndpoint = p.at("NORVA_TOKEN_ENDPOINT");
    config.clientId = p.at("NORVA_CLIENT_ID");
    config.clientSecret = p.at("NORVA_CLIENT_SECRET");
    config.audience = p.at("NORVA_AUDIENCE");
    config.http.caBundle = p.at("NORVA_CA_BUNDLE");
    limpaFalhas();
  }
  void TearDown() override {
    if (plataforma_ && outra_) limpaFalhas();
  }
  void limpaFalhas() {
    controle("faults", R"({"route":"token","kind":"none"})");
  }

  api::ClientePlataforma cliente() { return api::ClientePlataforma(estado, nullptr, config); }

  // A control route of the main stand-in (its own bearer token, the test CA).
  Json controle(const std::string& rota, const std::string& corpo = {}) {
    api::RequisicaoHttp r;
    r.metodo = corpo.empty() ? "GET" : "POST";
    r.url = plataforma_->at("SANDBOX_ENDERECO") + "/_sandbox/" + rota;
    r.cabecalhos = {{"Authorization", "Bearer " + plataforma_->at("SANDBOX_CONTROL_TOKEN")}};
    if (!corpo.empty()) r.cabecalhos.emplace_back("Content-Type", "application/json");
    r.corpo = corpo;
    api::OpcoesHttp o;
    o.caBundle = plataforma_->at("NORVA_CA_BUNDLE");
    return Json::parse(api::executa(r, o).corpo);
  }

  // The token requests the main stand-in has heard.
  std::size_t pedidosToken() {
    std::size_t n = 0;
    for (const auto& p : controle("requests")) n += p["target"] == "/oauth/token" ? 1 : 0;
    return n;
  }

  // Today's operation log without the times.
  std::vector<std::string> linhasLog() const {
    std::vector<std::string> linhas;
    if (!std::filesystem::exists(erp::arquivoLogDoDia())) return linhas;
    std::istringstream texto(base::codePageToUtf8(readFile(erp::arquivoLogDoDia())));
    std::string l;
    while (std::getline(texto, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (!l.empty()) linhas.push_back(l.substr(l.find('|') + 1));
    }
    return linhas;
  }

  std::optional<std::map<std::string, std::string>> plataforma_, outra_;
  api::EstadoApi estado;
  api::ConfigCliente config;
};

TEST_F(HttpsWine, TheTokenTheKeyAndAnUploadGoOverTls12WithTheExactBytes) {
  cliente().GeraToken();
  ASSERT_FALSE(estado.token.empty()) << ::testing::PrintToString(linhasLog());
  cliente().GerarKeyIntegracao();
  ASSERT_FALSE(estado.chaveIntegracao.empty()) << ::testing::PrintToString(linhasLog());
  // ASCII only: the control route hands the stored bytes back as JSON text.
  const std::string xml = "<nfeProc versao=\"4.00\">\n  <x>a&amp;b</x>\n</nfeProc>";
  const std::string protocolo = cliente().EnviarXMLNotas(xml, "35261215");
  EXPECT_FALSE(protocolo.empty());
  // The upload's file lives only while its upload runs.
  EXPECT_FALSE(std::filesystem::exists(home() / "35261215.xml"));

  const Json pedidos = controle("requests");
  ASSERT_GE(pedidos.size(), 3u);
  for (const auto& p : pedidos) EXPECT_EQ(p["tlsVersion"], "TLSv1.2") << p["target"];
  const auto& token = pedidos[0];
  EXPECT_EQ(token["target"], "/oauth/token");
  EXPECT_EQ(token["body"], "grant_type=client_credentials&client_id=" + config.clientId +
                               "&client_secret=" + config.clientSecret + "&audience=" + config.audience);
  bool achou = false;
  for (const auto& lote : controle("batches")) {
    if (lote["id"] == protocolo) {
      achou = true;
      EXPECT_EQ(lote["fileName"], "35261215.xml");
      EXPECT_EQ(lote["content"], "<nfeProc versao=\"4.00\">\r\n  <x>a&amp;b</x>\r\n</nfeProc>\r\n");
    }
  }
  EXPECT_TRUE(achou) << "the batch " << protocolo << " is not on the stand-in";
}

TEST_F(HttpsWine, AServerThatDoesNotVerifyIsRefused) {
  const auto& outra = *outra_;
  struct Caso {
    const char* nome;
    std::string url;
    std::string caBundle;
    // Refused by WinHTTP's own check, in the handshake. The bundle's check
    // runs in the callback before the request goes out; Wine calls it only
    // after writing the request, so there the stand-in does hear it.
    bool nadaEnviado;
  };
  const Caso casos[] = {
      {"signed by a CA outside the bundle", config.tokenEndpoint, outra.at("NORVA_CA_BUNDLE"), false},
      {"the test CA is not among the system's roots", config.tokenEndpoint, "", true},
      {"issued for another host name", outra.at("NORVA_TOKEN_ENDPOINT"), outra.at("NORVA_CA_BUNDLE"), true},
  };
  for (const auto& c : casos) {
    std::filesystem::remove(erp::arquivoLogDoDia());
    config.tokenEndpoint = c.url;
    config.http.caBundle = c.caBundle;
    estado.token = "anterior";
    const std::size_t antes = pedidosToken();
    cliente().GeraToken();
    const auto log = linhasLog();
    ASSERT_EQ(log.size(), 2u) << c.nome;
    EXPECT_TRUE(log[1].starts_with("Erro geral ao gerar o token: ")) << c.nome << ": " << log[1];
    EXPECT_EQ(estado.token, "anterior") << c.nome;
    if (c.nadaEnviado) {
      EXPECT_EQ(pedidosToken(), antes) << c.nome << ": no request may pass a refused handshake";
    }
  }
}

TEST_F(HttpsWine, ARedirectionIsNotFollowed) {
  controle("faults", R"({"route":"token","kind":"redirect","status":302})");
  const std::size_t antes = pedidosToken();
  api::RequisicaoHttp r;
  r.metodo = "POST";
  r.url = config.tokenEndpoint;
  r.corpo = "grant_type=client_credentials";
  try {
    api::executa(r, config.http);
    ADD_FAILURE() << "a redirection was taken as an answer";
  } catch (const api::ErroGeral& e) {
    EXPECT_NE(std::string(e.what()).find("302"), std::string::npos) << e.what();
  }
  EXPECT_EQ(pedidosToken(), antes + 1) << "the redirection's target must not be asked";

}

}  // namespace
}  // namespace norva::testing
