// The Oracle driver when the link to the server is lost or freezes, on the
// stand-in client: a call blocked on a frozen link ends at its call time-out
// (the break would travel on the same link and never return), and a
// connection the client reports lost is given up, so that every later call
// fails at once instead of waiting on it again.
#include "tests/db/OraFixture.h"

#include <chrono>

namespace norva::db::drivers {
namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// What the connection says once it was given up, for a later call.
void exigePerdida(Conexao& c) {
  try {
    c.commit();
    FAIL() << "committed on a lost connection";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Conexão com o servidor Oracle perdida"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("a conexão foi abandonada"), std::string::npos) << e.what();
  }
}

TEST_F(OraTest, ChamadaPresaNoEnlaceCongeladoTerminaNoTempoDeChamadaEAConexaoEAbandonada) {
  struct Caso {
    const char* chamada;
    std::function<void(Conexao&)> faz;
  };
  const Caso casos[] = {
      {"OCIStmtExecute", [](Conexao& c) { c.executa("UPDATE T SET A = 1", Limite{300}); }},
      {"OCIStmtFetch2",
       [](Conexao& c) {
         auto cursor = c.abre("SELECT A FROM T", Limite{300});
         std::vector<Valor> l;
         cursor->proxima(l);
       }},
  };
  for (const auto& caso : casos) {
    oci_.reinicia();
    auto c = conectaOra();
    c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
    oci_.trava(caso.chamada, true);
    const auto inicio = Relogio::now();
    try {
      caso.faz(*c);
      FAIL() << caso.chamada << " returned";
    } catch (const EDatabaseError& e) {
      // The statement's limit passed, and the connection went with it.
      EXPECT_NE(std::string(e.what()).find("Timeout expired"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("ORA-03156"), std::string::npos) << e.what();
    }
    EXPECT_LT(Relogio::now() - inicio, 3s) << caso.chamada;
    const auto antes = registro().size();
    exigePerdida(*c);
    EXPECT_EQ(onde("OCITransCommit", antes), std::string::npos) << junta(registro(antes));
    // Giving it up frees the client's handles without a roll-back the
    // server would never receive.
    c.reset();
    EXPECT_EQ(onde("OCITransRollback", antes), std::string::npos) << junta(registro(antes));
    EXPECT_NE(onde("OCILogoff", antes), std::string::npos) << junta(registro(antes));
    EXPECT_EQ(oci_.handlesVivos(), 0);
  }
}

TEST_F(OraTest, ErrosDeEnlacePerdidoAbandonamAConexao) {
  struct Caso {
    int codigo;
    const char* texto;
    const char* chamada;
  };
  const Caso casos[] = {
      {3156, "OCI call timed out", "OCIStmtExecute"},
      {3136, "inbound connection timed out", "OCIStmtExecute"},
      {12161, "TNS:internal error: partial data received", "OCIStmtExecute"},
      {3156, "OCI call timed out", "OCITransRollback"},
  };
  for (const auto& caso : casos) {
    oci_.reinicia();
    auto c = conectaOra();
    c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
    oci_.falha(caso.chamada, caso.codigo, caso.texto);
    try {
      if (std::string(caso.chamada) == "OCITransRollback") c->rollback();
      else c->executa("UPDATE T SET A = 1", Limite{0});
      FAIL() << caso.codigo;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(caso.texto), std::string::npos) << e.what();
    }
    const auto antes = registro().size();
    exigePerdida(*c);
    try {
      c->executa("UPDATE T SET A = 2", Limite{0});
      FAIL() << "ran on a lost connection";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("perdida"), std::string::npos) << e.what();
    }
    EXPECT_EQ(onde("OCITransCommit", antes), std::string::npos) << junta(registro(antes));
    EXPECT_EQ(onde("OCIStmtPrepare2", antes), std::string::npos) << junta(registro(antes));
  }
}

}  // namespace
}  // namespace norva::db::drivers
