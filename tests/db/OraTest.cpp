// The Oracle driver as OCI's contracts have it, on the stand-in client: the
// session it sets up, how it reads each kind of column, what it does with
// warnings, the time limits it gives every call, and transactions.
#include "base/CodePage.h"
#include "base/DateTime.h"
#include "db/TIDatabase.h"
#include "db/translate/Traducao.h"
#include "tests/db/OraFixture.h"
#include "tests/support/TempHome.h"

#include <filesystem>

#include <chrono>

namespace norva::db::drivers {
namespace {

using namespace std::chrono_literals;

// Builds a date and time from its parts and answers its millisecond count, the form a DataHora
// value keeps in `inteiro`; the hour and the finer parts default to zero, so ms(1899, 12, 30) is
// midnight of that day.
std::int64_t ms(int a, int m, int d, int h = 0, int mi = 0, int s = 0, int mil = 0) {
  return base::DateTime{a, m, d, h, mi, s, mil}.toMillis();
}

// All the rows of a cursor.
std::vector<std::vector<Valor>> linhas(Cursor& c) {
  // Reads until proxima answers false; the same row vector is refilled on each pass and a copy of
  // it is kept each time.
  std::vector<std::vector<Valor>> todas;
  for (std::vector<Valor> l; c.proxima(l);) todas.push_back(l);
  return todas;
}

TEST_F(OraTest, AmbienteQueNaoNasceDizPorqueEDevolveOHandle) {
  oci_.falha("OCIEnvNlsCreate", 1804, "failure to initialize timezone information");
  try {
    conectaOra();
    FAIL() << "connected";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("ORA-01804: failure to initialize timezone information"),
              std::string::npos)
        << e.what();
    EXPECT_EQ(e.codigo(), "ORA-01804");
  }
  EXPECT_EQ(oci_.handlesVivos(), 0);
}

TEST_F(OraTest, LogonComTempoDeConexaoNoEnderecoQueODriverMonta) {
  struct Caso {
    std::vector<std::string> parametros;
    std::vector<std::string> partes;  // of the connect string, in order
  };
  // Each case passes through conectaOra, which replaces the default parameter of the same name.
  // "Port=" with an empty value still gives PORT=1521, and an empty Server with a bare Database
  // gives the name alone.
  const Caso casos[] = {
      {{}, {"(DESCRIPTION=", "(CONNECT_TIMEOUT=", "(HOST=db.exemplo)(PORT=1521)", "(SERVICE_NAME=ERP)"}},
      {{"Port="}, {"(DESCRIPTION=", "(CONNECT_TIMEOUT=", "(HOST=db.exemplo)(PORT=1521)", "(SERVICE_NAME=ERP)"}},
      // An address of its own (a TNS name, easy connect, a descriptor) goes as given.
      {{"Database=//outro:1600/SVC"}, {"//outro:1600/SVC"}},
      {{"Server=", "Database=ERP_TNS"}, {"ERP_TNS"}},
  };
  for (const auto& c : casos) {
    // Clears the record, so onde finds this case's logon and not the one before.
    oci_.reinicia();
    conectaOra(c.parametros);
    const auto i = onde("OCILogon2 ");
    ASSERT_NE(i, std::string::npos);
    const std::string linha = registro()[i];
    EXPECT_TRUE(linha.starts_with("OCILogon2 norva ")) << linha;
    std::size_t p = 0;
    for (const auto& parte : c.partes) {
      // Each part is searched from where the previous one was found, which checks their order;
      // once one is missing p is npos and every later part fails too.
      p = linha.find(parte, p);
      EXPECT_NE(p, std::string::npos) << parte << " in " << linha;
    }
    // With a single part the address must be passed through untouched: the line is the user, one
    // space, and exactly that text.
    if (c.partes.size() == 1) {
      EXPECT_EQ(linha, "OCILogon2 norva " + c.partes[0]);
    }
  }
}

TEST_F(OraTest, LiteraisDeDataDaTraducaoValemNaSessao) {
  auto c = conectaOra();
  c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
  for (const char* base : {"UPDATE T SET D = '01/31/2020'", "UPDATE T SET D = '12/31/2020 08:05:00'",
                           "UPDATE T SET D = '02/29/2020 23:59:59'"}) {
    // The MM/DD/YYYY literals, with and without a time, go through the Oracle translation and must
    // then run on the session as the driver set it up.
    const std::string sql = traducao::traduz(base, TipoBanco::Oracle, nullptr);
    EXPECT_NO_THROW(c->executa(sql, Limite{0})) << sql;
  }
}

TEST_F(OraTest, DataLidaNaFormaBinariaQualquerQueSejaOFormatoDaSessao) {
  auto c = conectaOra();
  // A procedure of the ERP, or a logon trigger, may change the session's format.
  c->executa("ALTER SESSION SET NLS_DATE_FORMAT = 'DD-MON-RR'", Limite{0});
  // Columns are "name:type", rows are separated by newlines and "\N" is a null; the third row is
  // the null, which is why esperado[2] is an unused 0.
  oci_.resultado("D:DATE", "2020-12-31 08:05:09\n1899-12-30 00:00:00\n\\N\n1999-01-01 23:59:59");
  // Taken before the open, so the define search and the failure message cover only the events of
  // this select.
  const auto antes = registro().size();
  auto cursor = c->abre("SELECT D FROM T", Limite{0});
  EXPECT_EQ(cursor->colunas()[0].tipo, TipoDado::dtDateTime);
  // The define recorded for column 1 must be this binary one; a text define would depend on the
  // DD-MON-RR format just set.
  EXPECT_NE(onde("OCIDefineByPos2 1 12 7", antes), std::string::npos) << junta(registro(antes));
  const auto l = linhas(*cursor);
  ASSERT_EQ(l.size(), 4u);
  const std::int64_t esperado[] = {ms(2020, 12, 31, 8, 5, 9), ms(1899, 12, 30), 0, ms(1999, 1, 1, 23, 59, 59)};
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (i == 2) {
      EXPECT_TRUE(l[i][0].nulo());
      continue;
    }
    ASSERT_EQ(l[i][0].forma, Valor::Forma::DataHora) << i << " " << l[i][0].texto;
    EXPECT_EQ(l[i][0].inteiro, esperado[i]) << i;
  }
}

TEST_F(OraTest, CarimbosDeTempoComESemFusoSaoLidosComoDataHora) {
  auto c = conectaOra();
  // Values in a row are separated by '|'; the six-digit fractions become milliseconds, so .250000
  // reads as 250 and .500000 as 500.
  oci_.resultado("Z:TIMESTAMP_TZ,T:TIMESTAMP", "2020-12-31 08:05:09.250000 -03:00|2021-01-02 23:59:58.500000");
  auto cursor = c->abre("SELECT Z, T FROM T", Limite{0});
  const auto l = linhas(*cursor);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0][0].forma, Valor::Forma::DataHora) << l[0][0].texto;
  EXPECT_EQ(l[0][0].inteiro, ms(2020, 12, 31, 8, 5, 9, 250));  // the time as written where it was stored
  ASSERT_EQ(l[0][1].forma, Valor::Forma::DataHora) << l[0][1].texto;
  EXPECT_EQ(l[0][1].inteiro, ms(2021, 1, 2, 23, 59, 58, 500));
}

TEST_F(OraTest, NumerosETruncamento) {
  // TO_CHAR's TM9 form writes up to 64 characters before it turns to
  // scientific notation: here the 40 digits a NUMBER holds, after 21 zeros.
  const std::string longo = "-0." + std::string(21, '0') + "1234567890123456789012345678901234567890";
  // The 64 characters are "-0." (3), the 21 zeros and the 40 digits.
  ASSERT_EQ(longo.size(), 64u);
  auto c = conectaOra();
  // N is compared only through the double parsed from the same text. V, declared with 15 digits
  // and scale 2, keeps its digits: 1234567890123.45 becomes inteiro 123456789012345 with escala 2.
  oci_.resultado("N:NUMBER:22:0:-127,V:NUMBER:22:15:2", longo + "|1234567890123.45");
  {
    auto cursor = c->abre("SELECT N, V FROM T", Limite{0});
    const auto l = linhas(*cursor);
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(l[0][0].forma, Valor::Forma::Real);
    EXPECT_DOUBLE_EQ(l[0][0].real, std::stod(longo));
    ASSERT_EQ(l[0][1].forma, Valor::Forma::Decimal);
    EXPECT_EQ(l[0][1].inteiro, 123456789012345);
    EXPECT_EQ(l[0][1].escala, 2);
  }
  // A text longer than its column says: the message names the space the
  // driver read it into, not the large-object limit.
  oci_.resultado("T:VARCHAR2:2", "ABCDEFGHIJKL");
  auto cursor = c->abre("SELECT T FROM T", Limite{0});
  std::vector<Valor> l;
  try {
    cursor->proxima(l);
    FAIL() << "read";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.codigo(), "ORA-01406");
    EXPECT_NE(std::string(e.what()).find(" 9 bytes"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("16777216"), std::string::npos) << e.what();
  }
}

TEST_F(OraTest, LinhasLidasAdiantadasEmLotes) {
  auto c = conectaOra();
  oci_.resultado("A:VARCHAR2:10", "1\n2\n3");
  const auto antes = registro().size();
  auto cursor = c->abre("SELECT A FROM T", Limite{0});
  // Both prefetch settings must be found among this open's events and come before its execute, so
  // the first round trip already brings rows ahead.
  const auto linhasPre = onde("OCIAttrSet STMT PREFETCH_ROWS=", antes);
  const auto memoria = onde("OCIAttrSet STMT PREFETCH_MEMORY=", antes);
  const auto execucao = onde("OCIStmtExecute 0 SELECT A FROM T", antes);
  ASSERT_NE(linhasPre, std::string::npos) << junta(registro(antes));
  ASSERT_NE(memoria, std::string::npos) << junta(registro(antes));
  EXPECT_LT(linhasPre, execucao);
  EXPECT_LT(memoria, execucao);
  // 100 rows and 1048576 bytes (one mebibyte) a round trip.
  EXPECT_EQ(registro()[linhasPre], "OCIAttrSet STMT PREFETCH_ROWS=100");
  EXPECT_EQ(registro()[memoria], "OCIAttrSet STMT PREFETCH_MEMORY=1048576");
  EXPECT_EQ(linhas(*cursor).size(), 3u);
}

TEST_F(OraTest, AbrirUmaInstrucaoQueNaoEConsultaAExecutaEDizQueNaoHaLinhas) {
  auto c = conectaOra();
  c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
  const std::string sql = "MERGE INTO T USING S ON (T.ID = S.ID) WHEN MATCHED THEN UPDATE SET T.A = S.A";
  try {
    c->abre(sql, Limite{0});
    FAIL() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.codigo(), kCodigoUso) << e.what();
  }
  // The execute is recorded with 1 here, where the SELECT in the prefetch test is recorded with 0,
  // so the MERGE ran as a statement before abre refused it for returning no rows.
  EXPECT_NE(onde("OCIStmtExecute 1 " + sql), std::string::npos) << junta(registro());
}

TEST_F(OraTest, AvisosDoServidorChegamAoOuvinte) {
  struct Caso {
    const char* chamada;
    std::function<void(Conexao&)> faz;
  };
  const Caso casos[] = {
      {"OCIStmtExecute", [](Conexao& c) { c.executa("UPDATE T SET A = 1", Limite{0}); }},
      {"OCITransCommit", [](Conexao& c) { c.commit(); }},
      {"OCIStmtFetch2",
       [](Conexao& c) {
         auto cursor = c.abre("SELECT A FROM T", Limite{0});
         std::vector<Valor> l;
         EXPECT_TRUE(cursor->proxima(l));
       }},
  };
  // A fresh connection per case; the transaction is begun first so the update and the commit have
  // one to work in.
  for (const auto& caso : casos) {
    oci_.reinicia();
    auto c = conectaOra();
    std::vector<std::string> avisos;
    c->recebeAvisos([&](const std::string& a) { avisos.push_back(a); });
    c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
    oci_.aviso(caso.chamada, 24347, "Warning of a NULL column in an aggregate function");
    caso.faz(*c);
    // Exactly one warning, written as "ORA-" with the five-digit code, a colon and the text,
    // whatever call raised it.
    EXPECT_EQ(avisos, std::vector<std::string>{"ORA-24347: Warning of a NULL column in an aggregate function"})
        << caso.chamada;
  }
}

TEST_F(OraTest, AvisoDoLogonEGuardadoAteHaverOuvinte) {
  // The warning arrives while connecting, before any listener can be registered; registering one
  // must hand it over at once.
  oci_.aviso("OCILogon2", 28002, "the password will expire within 7 days");
  auto c = conectaOra();
  std::vector<std::string> avisos;
  c->recebeAvisos([&](const std::string& a) { avisos.push_back(a); });
  EXPECT_EQ(avisos, std::vector<std::string>{"ORA-28002: the password will expire within 7 days"});
  // A listener that fails does not fail the statement.
  c->recebeAvisos([](const std::string&) { throw std::runtime_error("log cheio"); });
  oci_.aviso("OCIStmtExecute", 24347, "Warning of a NULL column in an aggregate function");
  c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
  // The second listener throws on the warning the update raises, and executa must still return
  // normally.
  EXPECT_NO_THROW(c->executa("UPDATE T SET A = 1", Limite{0}));
}

// The layer's connection, as the service opens it: the warning lands in the
// SQL log, where the operator looks.
class OraLogTest : public testing::TempHomeTest {
 protected:
  std::string logSQL() const {
    const std::string maquina = NomeComputador();
    const auto caminho =
        home() / "Log" / "SQL" / ((maquina.empty() ? std::string("MaqDesconhecida") : maquina) + "-20261215.log");
    // An absent log yields an empty text, so the searches below fail the test instead of throwing;
    // the file is read in its code page and turned into UTF-8.
    return std::filesystem::exists(caminho) ? base::codePageToUtf8(testing::readFile(caminho)) : std::string();
  }
  testes::ControleOci oci_;
};

TEST_F(OraLogTest, AvisoDeSenhaAExpirarNoLogonVaiParaOLogSQL) {
  oci_.aviso("OCILogon2", 28002, "the password will expire within 7 days");
  TTIDatabase db;
  db.SetDriverName("Ora");
  db.SetDatabaseName("ERP");
  db.SetHostName("db.exemplo");
  db.SetUser("norva");
  db.SetPassword("segredo");
  db.SetPort(1521);
  // Connects through the layer's own database object, which writes the SQL log.
  db.SetConnected(true);
  const std::string log = logSQL();
  EXPECT_NE(log.find("|Aviso do servidor: ORA-28002: the password will expire within 7 days|"), std::string::npos)
      << log;
  // The log line must not carry the password.
  EXPECT_EQ(log.find("segredo"), std::string::npos) << log;
}

TEST_F(OraTest, TransacaoRetidaGuardaOIsolamento) {
  struct Caso {
    Isolamento isolamento;
    bool somenteLeitura;
    bool commit;
    std::string instrucao;
  };
  const Caso casos[] = {
      {Isolamento::Serializavel, false, true, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
      {Isolamento::Serializavel, false, false, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
      {Isolamento::LeituraConfirmada, true, true, "SET TRANSACTION READ ONLY"},
      {Isolamento::LeituraConfirmada, false, false, "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"},
  };
  for (const auto& caso : casos) {
    oci_.reinicia();
    auto c = conectaOra();
    // Read-only wins over the isolation given: the third case expects SET TRANSACTION READ ONLY.
    c->iniciaTransacao(caso.isolamento, caso.somenteLeitura);
    c->executa("UPDATE T SET A = 1", Limite{0});
    if (caso.commit) c->commitRetaining();
    else c->rollbackRetaining();
    EXPECT_TRUE(c->transacaoAtiva());
    // The end of the first transaction is found first; both searches start there, so the same SET
    // TRANSACTION must be issued again after the retaining commit or rollback and before the next
    // update.
    const auto fim = onde(caso.commit ? "OCITransCommit" : "OCITransRollback");
    c->executa("UPDATE T SET A = 2", Limite{0});
    const auto de_novo = onde("OCIStmtExecute 1 " + caso.instrucao, fim);
    const auto proxima = onde("OCIStmtExecute 1 UPDATE T SET A = 2", fim);
    EXPECT_NE(de_novo, std::string::npos) << caso.instrucao << "\n" << junta(registro(fim));
    EXPECT_LT(de_novo, proxima) << caso.instrucao;
  }
}

TEST_F(OraTest, TodaChamadaTemTempoDeChamada) {
  // The statement's own limit, or the driver's bounds for the statements
  // and calls that have none: no call waits for ever on a frozen link.
  struct Caso {
    const char* nome;
    std::function<void(std::unique_ptr<Conexao>&)> faz;
    const char* evento;
    const char* tempo;
  };
  const Caso casos[] = {
      {"statement", [](auto& c) { c->executa("UPDATE T SET A = 1", Limite{1500}); }, "OCIStmtExecute 1 UPDATE",
       "1500"},
      {"statement without a limit", [](auto& c) { c->executa("UPDATE T SET A = 1", Limite{0}); },
       "OCIStmtExecute 1 UPDATE", "600000"},
      {"commit", [](auto& c) { c->commit(); }, "OCITransCommit", "60000"},
      {"rollback", [](auto& c) { c->rollback(); }, "OCITransRollback", "60000"},
      {"savepoint", [](auto& c) { c->criaSavepoint("P1"); }, "OCIStmtExecute 1 SAVEPOINT P1", "60000"},
      {"fetch",
       [](auto& c) {
         auto cursor = c->abre("SELECT A FROM T", Limite{2500});
         // This update sets 600000 between the open and the fetch, so the fetch passes only if the
         // driver sets the cursor's 2500 again before fetching.
         c->executa("UPDATE T SET A = 1", Limite{0});
         std::vector<Valor> l;
         cursor->proxima(l);
       },
       "OCIStmtFetch2", "2500"},
      {"logoff", [](auto& c) { c.reset(); }, "OCILogoff", "60000"},
  };
  // tempoDeChamadaEm takes the last CALL_TIMEOUT set before the event, ignoring attempts recorded
  // as refused. A statement limit of 1500 ms is used as is; a zero limit becomes 600000; commit,
  // rollback, savepoint and logoff get 60000.
  for (const auto& caso : casos) {
    oci_.reinicia();
    auto c = conectaOra();
    c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
    const auto antes = registro().size();
    caso.faz(c);
    const auto i = onde(caso.evento, antes);
    ASSERT_NE(i, std::string::npos) << caso.nome << "\n" << junta(registro());
    EXPECT_EQ(tempoDeChamadaEm(i), caso.tempo) << caso.nome << "\n" << junta(registro());
  }
}

TEST_F(OraTest, ClienteAntigoQuebraAChamadaNoLimiteEAConexaoContinua) {
  // Before 18c the client has no call time-out: the watchdog breaks the
  // call, and in blocking mode nothing more is needed (OCIReset serves the
  // non-blocking mode alone).
  oci_.versao(12);
  auto c = conectaOra();
  c->iniciaTransacao(Isolamento::LeituraConfirmada, false);
  // Makes OCIStmtExecute hang so that only the 200 ms limit can end the call.
  oci_.trava("OCIStmtExecute", false);
  const auto antes = registro().size();
  try {
    c->executa("UPDATE T SET A = 1", Limite{200});
    FAIL() << "ran";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.codigo(), kCodigoTempoLimite) << e.what();
  }
  const auto r = registro(antes);
  EXPECT_NE(std::find(r.begin(), r.end(), "OCIBreak"), r.end()) << junta(r);
  // A break with no reset, and the commit that follows must still succeed on the same connection.
  EXPECT_EQ(std::find(r.begin(), r.end(), "OCIReset"), r.end()) << junta(r);
  EXPECT_NO_THROW(c->commit());
}

}  // namespace
}  // namespace norva::db::drivers
