// A token the platform no longer takes: a 401 from any of its requests
// forgets the token, held and stored, so that the next pass asks for a new
// one instead of sending the refused one for the rest of the day.
#include <functional>

#include "api/Erros.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;
using namespace std::chrono_literals;

struct Operacao {
  const char* nome;
  Route rota;
  std::function<void(api::ClientePlataforma&)> chama;
};

const std::vector<Operacao> kOperacoes = {
    {"ConfirmarCliente", Route::Info, [](api::ClientePlataforma& c) { c.ConfirmarCliente(); }},
    {"GerarKeyIntegracao", Route::Enable, [](api::ClientePlataforma& c) { c.GerarKeyIntegracao(); }},
    {"EnviarXMLNotas", Route::Upload, [](api::ClientePlataforma& c) { c.EnviarXMLNotas("<nfe/>", "N1"); }},
    {"ConsultaXML", Route::Status, [](api::ClientePlataforma& c) { c.ConsultaXML("lote-1"); }},
    {"EnviaLote", Route::Upload,
     [](api::ClientePlataforma& c) {
       const api::ArquivoEnvio arquivo("<Baixas/>", "B1");
       EXPECT_THROW(c.EnviaLote(arquivo), api::ErroHttp);
     }},
};

TEST_F(ApiTest, A401FromAnyPlatformRequestForgetsTheTokenHeldAndStored) {
  for (const auto& op : kOperacoes) {
    SCOPED_TRACE(op.nome);
    plataforma().clearFaults();
    obtemCredenciais();
    const std::string recusado = estado.token;
    ASSERT_EQ(valorConfig("Token"), recusado);
    plataforma().setFault(op.rota, Fault{Fault::Kind::Status, 401, ""});

    auto c = cliente();
    op.chama(c);

    EXPECT_EQ(estado.token, "");
    EXPECT_EQ(valorConfig("Token"), "");
    EXPECT_FALSE(cliente().TokenValido()) << "the next pass asks for a new token";
    EXPECT_EQ(estado.token, "");
  }
}

TEST_F(ApiTest, ARefusedTokenIsNotTakenBackFromAConfigIniThatStillHoldsIt) {
  obtemCredenciais();
  const std::string guardado = readFile(home() / "Config.ini");
  plataforma().setFault(Route::Status, Fault{Fault::Kind::Status, 401, ""});
  cliente().ConsultaXML("lote-1");
  // As if the file could not be written when the token was forgotten.
  writeFile(home() / "Config.ini", guardado);
  EXPECT_FALSE(cliente().TokenValido());
  EXPECT_EQ(estado.token, "");
}

TEST_F(ApiTest, A401FromTheTokenRequestLeavesTheHolderAsItWas) {
  plataforma().setFault(Route::Token, Fault{Fault::Kind::Status, 401, ""});
  estado.token = "anterior";
  cliente().GeraToken();
  EXPECT_EQ(estado.token, "anterior");
}

TEST_F(ApiTest, AnExpiredTokenIsRefusedWithItsChallengeAndForgotten) {
  plataforma().setTokenLifetime(60s);
  obtemCredenciais();
  const std::string token = estado.token;
  const std::string id = cliente().EnviarXMLNotas("<nfe/>", "N1");
  ASSERT_FALSE(id.empty());

  clock().advance(61s);
  EXPECT_EQ(cliente().ConsultaXML(id), "");
  const auto reqs = plataforma().requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().header("Authorization"), "Bearer " + token);
  EXPECT_EQ(estado.token, "");
  EXPECT_EQ(linhasLog(), (std::vector<std::string>{"Erro ao confirmar recebimento do XML: HTTP/1.1 401 Unauthorized"}));

  // Without a token nothing more is sent in this pass.
  EXPECT_EQ(cliente().ConsultaXML(id), "");
  EXPECT_EQ(plataforma().requests().size(), reqs.size());
  EXPECT_FALSE(cliente().TokenValido());
}

}  // namespace
}  // namespace norva::testing
