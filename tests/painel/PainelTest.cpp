// The status page of `run` in process: the listener's limits, the token,
// the answers of /health, /metrics and / over real loopback sockets, with
// scripted passes and a fixed clock.
#include "service/painel/Painel.h"

#include "service/publicacao/Metricas.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "tests/painel/ClienteHttp.h"
#include "tests/support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

namespace norva::painel {
namespace {

using namespace std::chrono_literals;
using norva::testing::get;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(EnderecoPainelTest, ReadsPortHostAndBracketedIpv6AndRefusesTheRest) {
  struct Caso {
    const char* valor;
    std::optional<std::pair<std::string, int>> esperado;
    bool recusa;
  };
  const Caso casos[] = {
      {"", std::nullopt, false},
      {"   ", std::nullopt, false},
      {"9464", std::pair<std::string, int>{"127.0.0.1", 9464}, false},
      {" 0.0.0.0:80 ", std::pair<std::string, int>{"0.0.0.0", 80}, false},
      {"[::1]:9000", std::pair<std::string, int>{"::1", 9000}, false},
      {"127.0.0.1:0", std::pair<std::string, int>{"127.0.0.1", 0}, false},
      {"abc", std::nullopt, true},
      {"1.2.3.4:99999", std::nullopt, true},
      {":80", std::nullopt, true},
      {"[::1]", std::nullopt, true},
      {"127.0.0.1:", std::nullopt, true},
      {"-1", std::nullopt, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.valor);
    if (c.recusa) {
      try {
        leEnderecoPainel(c.valor);
        ADD_FAILURE() << "accepted";
      } catch (const ErroPainel& e) {
        EXPECT_THAT(e.what(), HasSubstr("[Servico] Painel="));
      }
      continue;
    }
    const auto e = leEnderecoPainel(c.valor);
    // This is checked first, so the dereferences below never touch an empty optional.
    ASSERT_EQ(e.has_value(), c.esperado.has_value());
    if (!e) continue;
    EXPECT_EQ(e->host, c.esperado->first);
    EXPECT_EQ(e->porta, c.esperado->second);
  }
}

// A length difference or an embedded NUL must fail, so the comparison can stop neither at the
// shorter string nor at a zero byte.
TEST(EnderecoPainelTest, TokensCompareWhole) {
  EXPECT_TRUE(iguaisEmTempoConstante("abc", "abc"));
  EXPECT_TRUE(iguaisEmTempoConstante("", ""));
  EXPECT_FALSE(iguaisEmTempoConstante("abc", "abd"));
  EXPECT_FALSE(iguaisEmTempoConstante("abc", "abcd"));
  EXPECT_FALSE(iguaisEmTempoConstante("abcd", "abc"));
  EXPECT_FALSE(iguaisEmTempoConstante("", "a"));
  EXPECT_FALSE(iguaisEmTempoConstante(std::string("a\0b", 3), "a"));
}

// Passes that report what the test says.
class CicloRoteirizado final : public service::Ciclo {
 public:
  explicit CicloRoteirizado(std::function<void(const std::string&)> passo) : passo_(std::move(passo)) {}
  // Each pass the service starts hands its type code to the test's function instead of doing real
  // ERP work.
  void CriaCiclo(const std::string& t) override { passo_(t); }

 private:
  std::function<void(const std::string&)> passo_;
};

class PainelTest : public norva::testing::TempHomeTest {
 protected:
  PainelTest() {
    // Every pass reports 3 pending documents unless roteiro holds a result for its type. The type
    // is set again after the copy, because a scripted result leaves it blank. A failed result also
    // adds to passesFalhos, and each result is recorded in the monitoring state read by /health
    // and /metrics.
    servico.defineCiclo(std::make_unique<CicloRoteirizado>([this](const std::string& t) {
      service::ResultadoPasso r;
      r.tipo = t;
      r.pendentes = 3;
      if (auto i = roteiro.find(t); i != roteiro.end()) r = i->second;
      r.tipo = t;
      if (r.falhou) ++servico.estado().passesFalhos;
      service::registraPasso(servico.estado().monitoramento, r);
    }));
    servico.Timer1.Interval = 10s;
    servico.estado().api.empresa = "01";
  }

  // A listener on an OS-picked loopback port, fed by the service's ticks.
  Painel& abre(const std::string& host = "127.0.0.1", const std::string& token = {}) {
    // Port 0 lets the OS pick a free port, read back through porta(). publicaInicio gives the page
    // a state before the first tick, and AoPublicar forwards each later publication.
    painel = std::make_unique<Painel>(EnderecoPainel{host, 0}, token, "norva-integra (Norva Integra)");
    painel->publicaInicio(servico.estado());
    servico.AoPublicar = [this](const service::EstadoProcesso& e) { painel->publica(e); };
    return *painel;
  }
  // painel is destroyed before servico, so a callback still set would reach a freed panel if
  // servico published during its own teardown.
  ~PainelTest() override { servico.AoPublicar = nullptr; }

  nlohmann::json saude(int statusHttp) {
    const auto r = get(painel->porta(), "/health");
    EXPECT_EQ(r.status, statusHttp) << r.corpo;
    EXPECT_EQ(r.cabecalho("content-type"), "application/json");
    // The parse throws when the body is not JSON, which fails the test.
    return nlohmann::json::parse(r.corpo);
  }

  std::map<std::string, service::ResultadoPasso> roteiro;
  service::TNorvaIntegraCont servico;
  std::unique_ptr<Painel> painel;
};

TEST_F(PainelTest, HealthAnswers503UntilATickEndsThen200AndAgain503WhenTheTicksStop) {
  abre();
  // Before any tick ends there is no verdict yet.
  EXPECT_EQ(saude(503)["status"], "UNKNOWN");

  servico.Timer1Timer();
  const auto ok = saude(200);
  EXPECT_EQ(ok["status"], "OK");
  EXPECT_EQ(ok["code"], 0);
  EXPECT_THAT(ok["text"].get<std::string>(), HasSubstr("4 passes ok"));

  // Three intervals of 10 s without a tick: the service is stuck.
  clock().advance(31s);
  const auto critico = saude(503);
  EXPECT_EQ(critico["status"], "CRITICAL");
  EXPECT_THAT(critico["text"].get<std::string>(), HasSubstr("no tick for 31 s"));
}

// A failed pass gives code 1 and WARNING but still HTTP 200, so only a stalled service reads as
// down. The text names the failing type and its error.
TEST_F(PainelTest, AFailedPassIsAWarningThatLoadBalancersStillTakeAsUp) {
  abre();
  service::ResultadoPasso falho;
  falho.falhou = true;
  falho.erro = "erro ao criar ciclo: sem conexao";
  roteiro["1"] = falho;
  servico.Timer1Timer();
  const auto j = saude(200);
  EXPECT_EQ(j["status"], "WARNING");
  EXPECT_EQ(j["code"], 1);
  EXPECT_THAT(j["text"].get<std::string>(), HasSubstr("type 1: erro ao criar ciclo: sem conexao"));
}

TEST_F(PainelTest, MetricsAreTheMetricsFileTextAndPassPromtool) {
  abre();
  servico.Timer1Timer();
  const auto r = get(painel->porta(), "/metrics");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.cabecalho("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  // The body must match TextoMetricas of the same state byte for byte, and the default 3 pending
  // documents show under the company and type labels.
  EXPECT_EQ(r.corpo, service::TextoMetricas(servico.estado()));
  EXPECT_THAT(r.corpo, HasSubstr("norva_integra_documents_pending{company=\"01\",type=\"1\"} 3"));

  // The skip comes after the content checks, so those run even where promtool is missing.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "promtool not installed (Debian package prometheus, scripts/packages.d/painel.txt)";
  }
  const auto arquivo = home() / "metricas.txt";
  norva::testing::writeFile(arquivo, r.corpo);
  // Standard error is merged into the output, so a failing check prints its reasons in the
  // message.
  const std::string comando = "promtool check metrics < '" + arquivo.string() + "' 2>&1";
  std::FILE* p = ::popen(comando.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string saida;
  char b[512];
  while (std::fgets(b, sizeof b, p)) saida += b;
  EXPECT_EQ(::pclose(p), 0) << saida;
}

TEST_F(PainelTest, OnlyGetOfTheThreePathsIsServed) {
  abre();
  struct Caso {
    std::string pedido;
    int status;
  };
  // A query string does not change the route, so /health?x=1 gets 503 because no tick has run.
  // Other methods on known paths get 405, a line that is not HTTP gets 400, and a 9000-byte header
  // gets 431.
  const Caso casos[] = {
      {"GET /nada HTTP/1.1\r\n\r\n", 404},
      {"POST /health HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
      {"DELETE / HTTP/1.1\r\n\r\n", 405},
      {"GET /health?x=1 HTTP/1.1\r\n\r\n", 503},
      {"lixo\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", 431},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pedido.substr(0, 40));
    EXPECT_EQ(norva::testing::enviaBruto(painel->porta(), c.pedido).status, c.status);
  }
}

TEST_F(PainelTest, ThePageEscapesWhatItShowsAndNeverShowsASecret) {
  servico.estado().api.empresa = "<b>01</b>";
  // The token appears both in the state and inside the error text, and the page must show neither
  // copy, only its last four characters.
  servico.estado().api.token = "token-secreto-de-acesso-0123456789";
  abre();
  service::ResultadoPasso r;
  r.falhou = true;
  r.erro = "erro ao criar ciclo: recusado token-secreto-de-acesso-0123456789 <script>alert(1)</script>";
  r.vereditos.push_back({"3526<x>", true, "Rejeitada & devolvida"});
  r.pendentes = 7200;
  roteiro["1"] = r;
  servico.Timer1Timer();
  const auto p = get(painel->porta(), "/");
  ASSERT_EQ(p.status, 200);
  EXPECT_EQ(p.cabecalho("content-type"), "text/html; charset=utf-8");
  EXPECT_THAT(p.cabecalho("content-security-policy"), HasSubstr("default-src 'none'"));
  EXPECT_THAT(p.corpo, Not(HasSubstr("token-secreto-de-acesso-0123456789")));
  EXPECT_THAT(p.corpo, HasSubstr("(definido, final 6789)"));
  EXPECT_THAT(p.corpo, Not(HasSubstr("<script>")));
  EXPECT_THAT(p.corpo, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_THAT(p.corpo, HasSubstr("&lt;b&gt;01&lt;/b&gt;"));
  EXPECT_THAT(p.corpo, HasSubstr("3526&lt;x&gt;"));
  EXPECT_THAT(p.corpo, HasSubstr("Rejeitada &amp; devolvida"));
  // 7200 documents at half a second each.
  EXPECT_THAT(p.corpo, HasSubstr("1 h 00 min"));
  EXPECT_THAT(p.corpo, HasSubstr("<svg"));
}

TEST_F(PainelTest, BeyondTheLoopbackTheListenerNeedsATokenAndAsksForIt) {
  try {
    // Binding beyond the loopback with no token must throw before listening and name the
    // credential that supplies the token.
    abre("0.0.0.0");
    ADD_FAILURE() << "listened beyond the loopback without a token";
  } catch (const ErroPainel& e) {
    EXPECT_THAT(e.what(), HasSubstr("painel_token"));
  }

  try {
    abre("localhost");
    ADD_FAILURE() << "took a name for an address";
  } catch (const ErroPainel& e) {
    EXPECT_THAT(e.what(), HasSubstr("'localhost' is not a numeric IPv4 or IPv6 address"));
  }

  // With a token, every path including /health answers 401 with a Bearer challenge unless the
  // exact token is sent. One that differs only in the case of its last letter is refused.
  abre("0.0.0.0", "um-token-comprido-o-bastante");
  servico.Timer1Timer();
  for (const std::string caminho : {"/", "/metrics", "/health"}) {
    SCOPED_TRACE(caminho);
    const auto sem = get(painel->porta(), caminho);
    EXPECT_EQ(sem.status, 401);
    EXPECT_THAT(sem.cabecalho("www-authenticate"), HasSubstr("Bearer"));
    EXPECT_EQ(get(painel->porta(), caminho, "um-token-comprido-o-bastantE").status, 401);
    EXPECT_EQ(get(painel->porta(), caminho, "um-token-comprido-o-bastante").status, 200);
  }
}

TEST_F(PainelTest, AClientThatSendsOneByteASecondDelaysNoTickAndLosesItsSlotAtTheDeadline) {
  abre();
  servico.Timer1Timer();
  // Every slot taken by clients that never finish their request.
  std::vector<std::unique_ptr<norva::testing::ConexaoLenta>> lentas;
  for (int i = 0; i < 8; ++i) lentas.push_back(std::make_unique<norva::testing::ConexaoLenta>(painel->porta()));
  std::atomic<bool> fim{false};
  // All eight connections exist before this thread starts, so each round writes the same next byte
  // to every one.
  std::thread gotejador([&] {
    const std::string pedido = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (std::size_t i = 0; i < pedido.size() && !fim; ++i) {
      for (auto& l : lentas) l->envia(pedido.substr(i, 1));
      std::this_thread::sleep_for(1s);  // the client's pace, which is the point
    }
  });
  // Ticks run while every slot is held, and each must return within 500 ms, so the listener never
  // holds up the service's timer.
  for (int i = 0; i < 3; ++i) {
    const auto antes = std::chrono::steady_clock::now();
    servico.Timer1Timer();
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 500ms);
  }
  // The listener's deadline (5 s) ends them with 408, whatever their pace.
  const std::string resposta = lentas.front()->leAteFechar(15s);
  // The wait of up to 15 s leaves room beyond the listener's deadline. The 408 is searched for in
  // the raw bytes, since the answer comes back unparsed.
  EXPECT_THAT(resposta, HasSubstr("408"));
  // The drip thread sees the flag after at most one more sleep. A fresh request then shows that
  // the listener serves again once the slow clients are cut off.
  fim = true;
  gotejador.join();
  EXPECT_EQ(get(painel->porta(), "/health").status, 200);
}

}  // namespace
}  // namespace norva::painel
