// What only the Firebird driver does: the character sets of databases and
// columns against the connection's code page, time limits on the reads of a
// result (on the server over TCP and on the embedded engine), and the
// deadlines that free a call from a network link that froze.
#include "db/EDatabaseError.h"
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "db/drivers/Driver.h"
#include "tests/db/Backends.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace norva::testing {
namespace {

using db::EDatabaseError;
using db::TTIDatabase;
using db::TTIQuery;
using namespace std::chrono_literals;

// Accented text of the ERP's messages, in the code page and in UTF-8.
const std::string kAcentuado = "Ação – ç € «São»";
const std::string kAcentuadoCP = "41E7E36F209620E7208020AB53E36FBB";
const std::string kAcentuadoUTF8 = "41C3A7C3A36F20E2809320C3A720E282AC20C2AB53C3A36FC2BB";


class FirebirdTest : public TempHomeTest, public ::testing::WithParamInterface<const Backend*> {};

// Columns of every character set an ERP database may hold, in databases of
// each default character set: what is written reads back as the same
// characters, NONE columns keep the code page's bytes (as the ERP itself
// writes them) and UTF8 columns hold UTF-8. A UTF8 database is attached in
// UTF8, so there its NONE columns get UTF-8 too, and read back either.
TEST_P(FirebirdTest, TextoAcentuadoVoltaIgualEmCadaConjuntoDeCaracteres) {
  struct Coluna {
    const char* nome;
    const char* tipo;
    const char* bytesGuardados;  // hex of the stored bytes; null: not checked
    int octetos;                 // length in bytes of what is stored; 0: not checked
  };
  for (const char* conjunto : {"NONE", "WIN1252", "UTF8"}) {
    SCOPED_TRACE(std::string("base ") + conjunto);
    const bool utf8 = std::string(conjunto) == "UTF8";
    const std::string padrao = utf8 ? kAcentuadoUTF8 : kAcentuadoCP;
    const int cp = static_cast<int>(kAcentuadoCP.size() / 2), u8 = static_cast<int>(kAcentuadoUTF8.size() / 2);
    const Coluna colunas[] = {
        {"PADRAO", "VARCHAR(60)", padrao.c_str(), utf8 ? u8 : cp},
        {"C_NONE", "VARCHAR(60) CHARACTER SET NONE", padrao.c_str(), utf8 ? u8 : cp},
        {"C_WIN", "VARCHAR(60) CHARACTER SET WIN1252", kAcentuadoCP.c_str(), cp},
        {"C_UTF", "VARCHAR(60) CHARACTER SET UTF8", kAcentuadoUTF8.c_str(), u8},
        {"F_UTF", "CHAR(20) CHARACTER SET UTF8", nullptr, 0},
        {"B_PADRAO", "BLOB SUB_TYPE TEXT", nullptr, utf8 ? u8 : cp},
        {"B_NONE", "BLOB SUB_TYPE TEXT CHARACTER SET NONE", nullptr, utf8 ? u8 : cp},
        {"B_UTF", "BLOB SUB_TYPE TEXT CHARACTER SET UTF8", nullptr, u8},
    };
    BaseDeTeste base(*GetParam(), conjunto);
    TTIDatabase db;
    base.configura(db);
    db.SetConnected(true);
    std::string criacao = "CREATE TABLE LOG_TESTE (ID INTEGER NOT NULL";
    for (const auto& c : colunas) criacao += std::string(", ") + c.nome + " " + c.tipo;
    executaComitado(db, criacao + ")");

    // UTF-8 that another program wrote (given here as bytes, whatever the
    // connection's character set) reads back as its characters.
    executaComitado(db, "INSERT INTO LOG_TESTE (ID, C_UTF) VALUES (2, _UTF8 x'" + kAcentuadoUTF8 + "')");
    EXPECT_EQ(primeiroValor(db, "SELECT C_UTF FROM LOG_TESTE WHERE ID = 2"), kAcentuado);

    // A log row with accents in every column.
    std::string nomes = "ID";
    std::string valores = "1";
    for (const auto& c : colunas) {
      nomes += std::string(", ") + c.nome;
      valores += ", '" + kAcentuado + "'";
    }
    executaComitado(db, "INSERT INTO LOG_TESTE (" + nomes + ") VALUES (" + valores + ")");
    for (const auto& c : colunas) {
      EXPECT_EQ(primeiroValor(db, std::string("SELECT ") + c.nome + " FROM LOG_TESTE WHERE ID = 1"), kAcentuado)
          << c.nome;
      if (c.bytesGuardados != nullptr) {
        EXPECT_EQ(primeiroValor(db, std::string("SELECT COUNT(*) FROM LOG_TESTE WHERE ID = 1 AND CAST(") + c.nome +
                                   " AS VARCHAR(200) CHARACTER SET OCTETS) = x'" + c.bytesGuardados + "'"),
                  "1")
            << c.nome << " não guardou os bytes esperados";
      }
      if (c.octetos != 0) {
        EXPECT_EQ(primeiroValor(db, std::string("SELECT OCTET_LENGTH(") + c.nome + ") FROM LOG_TESTE WHERE ID = 1"),
                  std::to_string(c.octetos))
            << c.nome;
      }
    }
    // The text a search finds is the text written.
    EXPECT_EQ(primeiroValor(db, "SELECT COUNT(*) FROM LOG_TESTE WHERE C_UTF = '" + kAcentuado + "' AND C_NONE = '" +
                               kAcentuado + "'"),
              "1");

  }
}

// A character the code page cannot hold is reported, not stored as "?".
TEST_P(FirebirdTest, CaractereForaDaPaginaDeCodigoEhRecusado) {
  BaseDeTeste base(*GetParam());
  TTIDatabase db;
  base.configura(db);
  db.SetConnected(true);
  executaComitado(db, "CREATE TABLE LOG_TESTE (ID INTEGER NOT NULL, MSG VARCHAR(60) CHARACTER SET NONE)");
  struct Caso {
    const char* nome;
    std::string texto;
    std::string naMensagem;
  };
  const Caso casos[] = {
      {"ômega", "Ação Ω", "\"Ω\" (U+03A9)"},
      {"fora do plano básico", "nota \xF0\x9F\x98\x80", "(U+1F600)"},
      {"UTF-8 inválido", std::string("a\xFFz"), "(U+FFFD)"},
  };
  int id = 0;
  for (const auto& c : casos) {
    const std::string sql = "INSERT INTO LOG_TESTE (ID, MSG) VALUES (" + std::to_string(++id) + ", '" + c.texto + "')";
    TTIQuery q;
    q.SetDatabase(&db);
    q.SQL().Add(sql);
    try {
      q.ExecSQL();
      ADD_FAILURE() << c.nome << ": gravou";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.naMensagem), std::string::npos) << c.nome << ": " << e.what();
    }
    db.CommitRetaining();
  }
  EXPECT_EQ(primeiroValor(db, "SELECT COUNT(*) FROM LOG_TESTE"), "0");
  // The connection goes on.
  executaComitado(db, "INSERT INTO LOG_TESTE (ID, MSG) VALUES (9, 'Ação')");
  EXPECT_EQ(primeiroValor(db, "SELECT MSG FROM LOG_TESTE WHERE ID = 9"), "Ação");
}

// On a database whose text defaults to UTF8 every character it holds reads
// back, those the code page lacks too (a byte-order mark, an ohm sign), in
// blobs and in VARCHARs: a document holding one never stops a selection, and
// such text can be written as well. On the other databases such a character
// is still refused when written (above).
TEST_P(FirebirdTest, BaseUTF8LeEGravaOQueAPaginaDeCodigoNaoTem) {
  BaseDeTeste base(*GetParam(), "UTF8");
  TTIDatabase db;
  base.configura(db);
  db.SetConnected(true);
  executaComitado(db, "CREATE TABLE DOC (ID INTEGER NOT NULL, XML BLOB SUB_TYPE TEXT, NOME VARCHAR(40), "
                      "VELHO VARCHAR(40) CHARACTER SET NONE, LATINO VARCHAR(40) CHARACTER SET WIN1252)");
  const std::string ohm = "Resistor 10 k\u03a9 \u00b11%";
  const std::string bom = "\ufeff<a>S\u00e3o</a>";
  // Written by the ERP: UTF-8 given as bytes. The NONE column holds the code
  // page's bytes, as the ERP writes them there.
  executaComitado(db, "INSERT INTO DOC (ID, XML, NOME) VALUES (1, 'A\u00e7\u00e3o', 'um')");
  executaComitado(db, "INSERT INTO DOC (ID, XML, NOME) VALUES (2, _UTF8 x'" + hexadecimal(ohm) + "', _UTF8 x'" + hexadecimal(ohm) + "')");
  executaComitado(db, "INSERT INTO DOC (ID, XML, NOME) VALUES (3, _UTF8 x'" + hexadecimal(bom) + "', 'tr\u00eas')");
  executaComitado(db, "INSERT INTO DOC (ID, XML, NOME, VELHO, LATINO) VALUES (4, 'fim', 'quatro', x'" + hexadecimal("A\xE7\xE3o") +
                          "', 'Ca\u00e7a')");
  const std::vector<std::vector<std::string>> esperado = {{"1", "A\u00e7\u00e3o", "um", "", ""},
                                                          {"2", ohm, ohm, "", ""},
                                                          {"3", bom, "tr\u00eas", "", ""},
                                                          {"4", "fim", "quatro", "A\u00e7\u00e3o", "Ca\u00e7a"}};
  auto le = [&] {
    std::vector<std::vector<std::string>> linhas;
    TTIQuery q;
    q.SetDatabase(&db);
    q.SQL().Add("SELECT ID, XML, NOME, VELHO, LATINO FROM DOC ORDER BY ID");
    q.Open();
    while (!q.Eof()) {
      linhas.push_back({q.FieldByName("ID").AsString(), q.FieldByName("XML").AsString(), q.FieldByName("NOME").AsString(),
                        q.FieldByName("VELHO").AsString(), q.FieldByName("LATINO").AsString()});
      q.Next();
    }
    return linhas;
  };
  EXPECT_EQ(le(), esperado);

  // Written through the connection: what reads back is what was written.
  executaComitado(db, "UPDATE DOC SET XML = '" + ohm + " novo', NOME = '\u03a9' WHERE ID = 4");
  EXPECT_EQ(primeiroValor(db, "SELECT XML FROM DOC WHERE ID = 4"), ohm + " novo");
  EXPECT_EQ(primeiroValor(db, "SELECT COUNT(*) FROM DOC WHERE NOME = '\u03a9'"), "1");
  EXPECT_EQ(primeiroValor(db, "SELECT COUNT(*) FROM DOC WHERE CAST(XML AS VARCHAR(60) CHARACTER SET OCTETS) = x'" +
                                  hexadecimal(ohm + " novo") + "'"),
            "1");
}

// A select does its work while its rows are fetched: with a time limit on
// Open, a slow first row fails Open and a slow later row fails Next, both
// with the time-out, instead of running on.
TEST_P(FirebirdTest, LeituraDasLinhasFicaSobOTempoLimite) {
  BaseDeTeste base(*GetParam());
  TTIDatabase db;
  base.configura(db);
  db.SetConnected(true);
  executaComitado(db, "CREATE TABLE ITEM (ID INTEGER NOT NULL, NOME VARCHAR(20))");
  executaComitado(db, "INSERT INTO ITEM (ID, NOME) VALUES (1, 'um')");
  db.LimitesTempo() = {300ms, 300ms};
  // Many seconds of work inside the select, before or after its first row.
  const std::string laco = "WHILE (I < 30000000) DO I = I + 1;";
  struct Caso {
    const char* nome;
    std::string sql;
    bool falhaNaAbertura;
  };
  const Caso casos[] = {
      {"antes da primeira linha",
       "EXECUTE BLOCK RETURNS (N INTEGER) AS DECLARE I BIGINT = 0; BEGIN " + laco + " N = 1; SUSPEND; END", true},
      {"entre as linhas",
       "EXECUTE BLOCK RETURNS (N INTEGER) AS DECLARE I BIGINT = 0; BEGIN N = 1; SUSPEND; " + laco +
           " N = 2; SUSPEND; END",
       false},
  };
  for (const auto& c : casos) {
    TTIQuery q;
    q.SetDatabase(&db);
    q.TimeOutOpen = true;
    // Open keeps the limit the object's last execution set.
    q.SQL().Add("UPDATE ITEM SET NOME = 'limite' WHERE ID = 1");
    q.ExecSQL();
    ASSERT_EQ(q.TempoLimiteEmVigor(), 300ms);
    q.SQL().Clear();
    q.SQL().Add(c.sql);
    const auto inicio = std::chrono::steady_clock::now();
    try {
      q.Open();
      EXPECT_FALSE(c.falhaNaAbertura) << c.nome << ": Open não falhou";
      EXPECT_EQ(q.FieldByName("N").AsInteger(), 1) << c.nome;
      q.Next();
      ADD_FAILURE() << c.nome << ": a leitura não falhou";
    } catch (const EDatabaseError& e) {
      const std::string esperado = c.falhaNaAbertura ? "Erro TIQuery.Open: Timeout expired" : "Timeout expired";
      EXPECT_TRUE(std::string(e.what()).starts_with(esperado)) << c.nome << ": " << e.what();
      EXPECT_EQ(e.codigo(), db::kCodigoTempoLimite) << c.nome;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s) << c.nome;
    q.Close();
    // The connection is usable afterwards.
    EXPECT_EQ(primeiroValor(db, "SELECT NOME FROM ITEM WHERE ID = 1"), "limite") << c.nome;
  }
}

void atualizaComLimite(TTIDatabase& db) {
  TTIQuery q;
  q.SetDatabase(&db);
  q.SQL().Add("UPDATE ITEM SET NOME = 'congelado' WHERE ID = 1");
  q.ExecSQL();
}

// Firebird 4 gives sums and products of big integers and of NUMERIC(18) the
// type INT128, the current time a time zone, and has DECFLOAT: types the
// Firebird 3 client library cannot describe ("Data type unknown"). On every
// server they come in the forms the client knows.
TEST_P(FirebirdTest, ResultadosChegamEmTiposQueOClienteDescreve) {
  BaseDeTeste base(*GetParam());
  TTIDatabase db;
  base.configura(db);
  db.SetConnected(true);
  const std::string versao =
      primeiroValor(db, "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
  const int principal = std::stoi(versao);
  executaComitado(db, "CREATE TABLE ITEM (ID INTEGER NOT NULL, TOTAL BIGINT, VALOR NUMERIC(18,2))");
  executaComitado(db, "INSERT INTO ITEM (ID, TOTAL, VALOR) VALUES (1, 9000000000, 1234.56)");
  executaComitado(db, "INSERT INTO ITEM (ID, TOTAL, VALOR) VALUES (2, 1, 0.44)");
  struct Caso {
    const char* nome;
    std::string sql;
    std::string esperado;  // empty: the second column's value
  };
  std::vector<Caso> casos = {
      {"soma de BIGINT", "SELECT SUM(TOTAL) FROM ITEM", "9000000001"},
      {"quociente", "SELECT 100 / (ID - 60) FROM ITEM WHERE ID = 1", "-1"},
      {"soma de NUMERIC(18,2)", "SELECT SUM(VALOR) FROM ITEM", "1235"},
      {"produto de NUMERIC(18,2)", "SELECT VALOR * VALOR FROM ITEM WHERE ID = 2", "0.1936"},
      {"hora de agora", "SELECT CURRENT_TIMESTAMP, LOCALTIMESTAMP FROM RDB$DATABASE", ""},
  };
  if (principal >= 4) {
    executaComitado(db, "SET TIME ZONE 'America/Sao_Paulo'");
    casos.push_back({"DECFLOAT", "SELECT CAST('1234.5' AS DECFLOAT(16)) FROM RDB$DATABASE", "1234.5"});
    casos.push_back({"INT128", "SELECT CAST(42 AS INT128) FROM RDB$DATABASE", "42"});
    casos.push_back({"TIMESTAMP WITH TIME ZONE",
                     "SELECT CAST('2024-02-29 16:45:10 +00:00' AS TIMESTAMP WITH TIME ZONE) FROM RDB$DATABASE",
                     "29/02/2024 13:45:10"});
    casos.push_back({"TIME WITH TIME ZONE",
                     "SELECT CAST('16:45:10 +00:00' AS TIME WITH TIME ZONE), CAST('13:45:10' AS TIME) "
                     "FROM RDB$DATABASE",
                     ""});
  }
  for (const auto& c : casos) {
    TTIQuery q;
    q.SetDatabase(&db);
    q.SQL().Add(c.sql);
    try {
      q.Open();
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << c.nome << " (" << versao << "): " << e.what();
      db.Rollback();
      continue;
    }
    ASSERT_FALSE(q.Eof()) << c.nome;
    EXPECT_FALSE(q.Fields(0).IsNull()) << c.nome;
    EXPECT_EQ(q.Fields(0).AsString(), c.esperado.empty() ? q.Fields(1).AsString() : c.esperado) << c.nome;
  }
}

class FirebirdRedeTest : public TempHomeTest {
 protected:
  // Connects through a relay, with the deadlines for a server that does not
  // answer shortened (`aposCancelar`, `semLimite`) for this connection alone,
  // freezes it and runs `acao`: it must fail with the lost-connection message
  // that holds `naMensagem`, no sooner than `minimo` and not much later.
  void congelaDuranteAChamada(BaseDeTeste& base, std::chrono::milliseconds aposCancelar,
                              std::chrono::milliseconds semLimite, const std::function<void(TTIDatabase&)>& acao,
                              const std::string& naMensagem, std::chrono::milliseconds minimo) {
    TcpRelay relay(base.host(), std::stoi(variavel("NORVA_TEST_FB_PORT")));
    TTIDatabase db;
    base.configura(db);
    db.SetHostName(base.host());
    db.SetPort(relay.port());
    db.LimitesTempo().FirebirdAposCancelar = aposCancelar;
    db.LimitesTempo().FirebirdSemLimite = semLimite;
    db.SetConnected(true);
    executaComitado(db, "RECREATE TABLE ITEM (ID INTEGER NOT NULL, NOME VARCHAR(20))");
    executaComitado(db, "INSERT INTO ITEM (ID, NOME) VALUES (1, 'um')");
    db.LimitesTempo().Firebird = 300ms;
    db.LimitesTempo().Outros = 300ms;
    {
      TTIQuery q;
      q.SetDatabase(&db);
      q.SQL().Add("UPDATE ITEM SET NOME = 'pendente' WHERE ID = 1");
      q.ExecSQL();  // work for a commit to confirm
    }

    relay.freeze();
    const auto inicio = std::chrono::steady_clock::now();
    // On a thread of its own, so that a call that never returns fails the
    // test instead of holding it: cutting the link then frees it.
    auto falha = std::async(std::launch::async, [&] {
      try {
        acao(db);
        return std::string("<sem erro>");
      } catch (const EDatabaseError& e) {
        return std::string(e.what());
      }
    });
    if (falha.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "a chamada ainda espera o servidor";
      relay.cutAll();
    }
    const std::string mensagem = falha.get();
    const auto duracao = std::chrono::steady_clock::now() - inicio;
    EXPECT_NE(mensagem.find("Conexão com o servidor Firebird perdida: " + naMensagem), std::string::npos)
        << mensagem;
    EXPECT_GE(duracao, minimo);
    EXPECT_LT(duracao, minimo + 3s);

    // Lost for good: the next statement fails at once with the same words,
    // and closing does not wait on the frozen link either.
    const auto depois = std::chrono::steady_clock::now();
    try {
      atualizaComLimite(db);
      ADD_FAILURE() << "executou na conexão perdida";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), mensagem);
    }
    EXPECT_NO_THROW(db.SetConnected(false));
    EXPECT_LT(std::chrono::steady_clock::now() - depois, 1s);
  }

  // Waits until the server has let go of every other connection to the
  // database (closing the relay closed the server's side of the link).
  static bool esperaServidorSoltar(BaseDeTeste& base) {
    TTIDatabase olho;
    base.configura(olho);
    olho.SetConnected(true);
    for (const auto ate = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < ate;) {
      if (primeiroValor(olho, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                         "AND MON$SYSTEM_FLAG = 0") == "0")
        return true;
      olho.Commit();  // the monitoring tables hold still for a transaction
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

// The link to the server freezes (sockets open, nothing passes): a cancel
// sent over it never arrives, so the call waits for the deadline that
// abandons the connection, then fails saying the connection was lost.
TEST_F(FirebirdRedeTest, EnlaceCongeladoFalhaNoPrazoEAConexaoFicaPerdida) {
  struct Caso {
    const char* nome;
    std::function<void(TTIDatabase&)> acao;
    std::string naMensagem;
    std::chrono::milliseconds minimo;  // the deadline the failure waits for
  };
  const Caso casos[] = {
      {"instrução com tempo limite", atualizaComLimite,
       "a instrução passou do tempo limite de 300 ms e o servidor não respondeu ao cancelamento em 1000 ms",
       1300ms},
      {"confirmação, sem limite próprio", [](TTIDatabase& db) { db.CommitRetaining(); },
       "o servidor não respondeu em 2000 ms", 2000ms},
  };
  BaseDeTeste base(backendFBServidor());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    congelaDuranteAChamada(base, 1000ms, 2000ms, c.acao, c.naMensagem, c.minimo);
    EXPECT_TRUE(esperaServidorSoltar(base));
  }
}

// The embedded engine's page cache lives in the service's process, sized per
// attachment: ours asks for a small one (the default, 2,048 pages, held up to
// 32 MiB of a pass's memory in pages read once). The server's cache is the
// server's to size.
TEST(FirebirdEmbarcadoTest, OCacheDePaginasDaConexaoEmbarcadaEhPequeno) {
  BaseDeTeste base(backendFBEmbarcado());
  TTIDatabase db;
  base.configura(db);
  db.SetConnected(true);
  EXPECT_EQ(primeiroValor(db, "SELECT MON$PAGE_BUFFERS FROM MON$DATABASE"), "256");
}

std::string nomeDoBackend(const ::testing::TestParamInfo<const Backend*>& i) { return i.param->nome; }

INSTANTIATE_TEST_SUITE_P(Firebird, FirebirdTest, ::testing::Values(&backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace
}  // namespace norva::testing
