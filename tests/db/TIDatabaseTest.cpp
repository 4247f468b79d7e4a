// The connection and transaction components where no server is needed.
#include "db/EDatabaseError.h"
#include "db/TIDatabase.h"
#include "db/TITransaction.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace norva::testing {
namespace {

using db::EDatabaseError;
using db::TTIDatabase;

// Each case lists the expected lines in order. Server, Database, User_name, Password and Port
// appear only when filled in, after trimming, and Port only when it is not zero. Database always
// appears, even when empty. The driver's own lines come last: FB adds Protocol=TCPIP only when
// there is a server and always adds PageSize=4096, Ora always adds AuthMode=NORMAL, and PG and an
// unknown driver add nothing.
TEST(ParametrosConexao, LinhasNaOrdemENaFormaDeCadaDriver) {
  struct Caso {
    const char* nome;
    std::string driver, host, banco, usuario, senha;
    int porta;
    std::vector<std::string> esperado;
  };
  const Caso casos[] = {
      {"FB com servidor", "FB", "srv", "/dados/erp.fdb", "u", "", 0,
       {"Server=srv", "Database=/dados/erp.fdb", "User_name=u", "Protocol=TCPIP", "PageSize=4096"}},
      {"FB local", "FB", "", "/dados/erp.fdb", "u", "", 0,
       {"Database=/dados/erp.fdb", "User_name=u", "PageSize=4096"}},
      {"Ora com porta", "Ora", "srv", "ERP", "u", "s", 1521,
       {"Server=srv", "Database=ERP", "User_name=u", "Password=s", "Port=1521", "AuthMode=NORMAL"}},
      {"PG sem linha a mais", "PG", "srv", "erp", "u", "s", 5432,
       {"Server=srv", "Database=erp", "User_name=u", "Password=s", "Port=5432"}},
      {"banco vazio ainda dá Database=", "PG", "", "", "", "", 0, {"Database="}},
      {"brancos em volta são tirados", "PG", " srv ", " erp ", "  u ", " s\t", 0,
       {"Server=srv", "Database=erp", "User_name=u", "Password=s"}},
      {"outro driver", "XX", "srv", "erp", "", "", 0, {"Server=srv", "Database=erp"}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(db::ParametrosConexao(c.driver, c.host, c.banco, c.usuario, c.senha, c.porta), c.esperado) << c.nome;
}

// The link's protection reaches the driver of its kind only, after the other lines.
TEST(ParametrosConexao, ProtecaoDoCanalSoParaOTipoDela) {
  // The four fields feed SSLMode, SSLRootCert, ChannelBinding and WireCrypt in that order. PG
  // takes the first three and skips the empty ones, FB takes only the fourth after its PageSize
  // line, and Ora takes none.
  const db::TTICanal tudo{"verify-full", "/etc/ca.pem", "require", "Required"};
  struct Caso {
    const char* nome;
    std::string driver;
    db::TTICanal canal;
    std::vector<std::string> esperado;
  };
  const Caso casos[] = {
      {"PG", "PG", tudo,
       {"Server=srv", "Database=erp", "Port=1", "SSLMode=verify-full", "SSLRootCert=/etc/ca.pem",
        "ChannelBinding=require"}},
      {"PG só sslmode", "PG", {"require", "", "", ""}, {"Server=srv", "Database=erp", "Port=1", "SSLMode=require"}},
      {"FB", "FB", tudo, {"Server=srv", "Database=erp", "Port=1", "Protocol=TCPIP", "PageSize=4096", "WireCrypt=Required"}},
      {"Ora", "Ora", tudo, {"Server=srv", "Database=erp", "Port=1", "AuthMode=NORMAL"}},
      {"PG sem proteção", "PG", {}, {"Server=srv", "Database=erp", "Port=1"}},
  };
  // Port is 1 in every case, so each list shows where the protection lines fall relative to the
  // Port line and to the driver's own lines.
  for (const auto& c : casos)
    EXPECT_EQ(db::ParametrosConexao(c.driver, "srv", "erp", "", "", 1, c.canal), c.esperado) << c.nome;
}

// DatabaseName keeps the raw value. For FB and PG the value is split at ':' into HostName and
// Database, with the database part trimmed and the host part not. A value with no ':', or one
// starting with ':', empties the host set before. SQLite keeps the whole value, drive colon
// included, as the database, and an all-blank value leaves host and database as they were.
TEST(TTIDatabase, SetDatabaseNameSeparaServidorEBanco) {
  struct Caso {
    const char* nome;
    std::string driver, valor, hostAntes, bancoAntes, host, banco;
  };
  const Caso casos[] = {
      {"servidor e caminho", "FB", "srv:/dados/erp.fdb", "", "", "srv", "/dados/erp.fdb"},
      {"começa com dois-pontos", "FB", ":/dados/erp.fdb", "x", "", "", "/dados/erp.fdb"},
      {"só o banco", "PG", "erp", "velho", "", "", "erp"},
      {"banco aparado, servidor não", "PG", " srv : erp ", "", "", " srv ", "erp"},
      {"SQLite fica inteiro", "SQLite", "c:/x.db", "", "", "", "c:/x.db"},
      {"só brancos não muda nada", "FB", "   ", "h", "b", "h", "b"},
  };
  for (const auto& c : casos) {
    // Each case uses a fresh connection with host and database preset, so the case shows whether
    // SetDatabaseName overwrites them or keeps them.
    TTIDatabase db;
    db.SetDriverName(c.driver);
    db.SetHostName(c.hostAntes);
    db.SetDatabase(c.bancoAntes);
    db.SetDatabaseName(c.valor);
    EXPECT_EQ(db.DatabaseName(), c.valor) << c.nome;
    EXPECT_EQ(db.HostName(), c.host) << c.nome;
    EXPECT_EQ(db.Database(), c.banco) << c.nome;
  }
}

TEST(TTIDatabase, PadroesDaConexaoEDaTransacao) {
  TTIDatabase db;
  EXPECT_FALSE(db.GravaLog());
  EXPECT_EQ(db.Port(), 0);
  EXPECT_EQ(db.DadosGravaLog(), nullptr);
  // The connection's transaction options roll back on disconnect, while the standalone
  // TTITransaction below commits on disconnect and stops only if it auto-started.
  EXPECT_EQ(db.TxOptions().DisconnectAction, db::xdRollback);
  EXPECT_TRUE(db.TxOptions().AutoStart);
  EXPECT_FALSE(db.TxOptions().AutoStop);
  EXPECT_FALSE(db.TxOptions().AutoCommit);
  EXPECT_EQ(db.LimitesTempo().Firebird, std::chrono::milliseconds(60000));
  EXPECT_EQ(db.LimitesTempo().Outros, std::chrono::milliseconds(30000));
  EXPECT_EQ(db.LimitesTempo().EsperaBloqueio, std::chrono::milliseconds(10000));

  db::TTITransaction t;
  EXPECT_FALSE(t.Options().AutoCommit);
  EXPECT_TRUE(t.Options().AutoStart);
  EXPECT_FALSE(t.Options().AutoStop);
  EXPECT_EQ(t.Options().Isolation, db::xiReadCommitted);
  EXPECT_EQ(t.Options().DisconnectAction, db::xdCommit);
  EXPECT_EQ(t.Options().StopOptions, std::set{db::xoIfAutoStarted});
  EXPECT_FALSE(t.Active());
  // Committing with no active transaction throws rather than doing nothing.
  EXPECT_THROW(t.CommitRetaining(), EDatabaseError);

  // Transaction and connection forget each other, whichever goes first.
  auto outra = std::make_unique<TTIDatabase>();
  t.SetConnection(outra.get());
  outra->SetTransaction(&t);
  // The connection is destroyed while t still points at it, and t outlives it. Connection() must
  // then read null, not the freed address.
  outra.reset();
  EXPECT_EQ(t.Connection(), nullptr);
}

TEST(TTIDatabase, SetDriverNameEscreveALinhaDoDriver) {
  TTIDatabase db;
  db.Params() = {"Qualquer=1"};
  // Setting the driver twice leaves one DriverID line, at the front, holding the last name, and
  // the other lines stay untouched.
  db.SetDriverName("PG");
  db.SetDriverName("FB");
  EXPECT_EQ(db.Params(), (std::vector<std::string>{"DriverID=FB", "Qualquer=1"}));
}

TEST(TTIDatabase, GetDatabaseSemConexaoPai) {
  TTIDatabase db;
  try {
    // With no parent connection to copy from, GetDatabase throws at once with this message.
    db.GetDatabase(nullptr);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Conexão pai não existe.");
  }
}

TEST(TTIDatabase, DriverDesconhecidoFalhaAoAbrirComMensagemClara) {
  TTIDatabase db;
  db.SetDriverName("MSSQL");
  db.SetDatabaseName("srv:erp");
  try {
    // The parameter lines are written from driver, host and database before the unknown driver id
    // fails. No mapping rules are installed, and the failure carries the driver error code with
    // the name in quotes.
    db.SetConnected(true);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("\"MSSQL\""), std::string::npos) << e.what();
    EXPECT_EQ(e.codigo(), db::kCodigoDriver);
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Params(), (std::vector<std::string>{"DriverID=MSSQL", "Server=srv", "Database=erp"}));
  EXPECT_TRUE(db.MapRules().empty());
  EXPECT_FALSE(db.OwnMapRules());
}

TEST(TTIDatabase, OracleSemBibliotecaClienteFalhaNomeandoABiblioteca) {
  TTIDatabase db;
  db.SetDriverName("Ora");
  db.SetDatabaseName("ERP");
  db.SetHostName("srv");
  db.SetUser("u");
  db.SetPassword("segredo");
  db.SetPort(1521);
  std::string mensagem;
  try {
    // With no Oracle client library the open fails after Params and MapRules are already filled.
    // The message names the platform's library and must leave out the password, even though Params
    // carries it.
    db.SetConnected(true);
    FAIL();
  } catch (const EDatabaseError& e) {
    mensagem = e.what();
    EXPECT_EQ(e.codigo(), db::kCodigoBiblioteca);
  }
#ifdef _WIN32
  const char* const esperado = "Biblioteca cliente do Oracle não encontrada: oci.dll";
#else
  const char* const esperado = "Biblioteca cliente do Oracle não encontrada: libclntsh.so";
#endif
  EXPECT_TRUE(mensagem.starts_with(esperado)) << mensagem;
  EXPECT_EQ(mensagem.find("segredo"), std::string::npos);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Params(), (std::vector<std::string>{"DriverID=Ora", "Server=srv", "Database=ERP", "User_name=u",
                                                   "Password=segredo", "Port=1521", "AuthMode=NORMAL"}));
  EXPECT_EQ(db.MapRules(), db::regrasDoDriver(db::TipoBanco::Oracle));

  TTIDatabase copia;
  try {
    // GetDatabase copies host, database and port from db before trying to open, so the copies
    // remain after the failure. Its error is the open error prefixed by "Erro ao abrir a base" and
    // a CR.
    copia.GetDatabase(&db);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao abrir a base \r" + mensagem);
  }
  EXPECT_EQ(copia.HostName(), "srv");
  EXPECT_EQ(copia.Database(), "ERP");
  EXPECT_EQ(copia.Port(), 1521);
}

TEST(TTIDatabase, SetGravaLogCriaEDescartaOsDadosDaMaquina) {
  TTIDatabase db;
  // SetGravaLogFlag only raises the flag and builds no machine data. SetGravaLog(true) is what
  // fills in the name and IP.
  db.SetGravaLogFlag(true);
  EXPECT_TRUE(db.GravaLog());
  EXPECT_EQ(db.DadosGravaLog(), nullptr);

  db.SetGravaLog(true);
  ASSERT_NE(db.DadosGravaLog(), nullptr);
  EXPECT_EQ(db.DadosGravaLog()->NmMaquina, db::NomeComputador());
  EXPECT_EQ(db.DadosGravaLog()->NrIP, db::IPLocal());

  // Disconnecting lowers the flag but keeps the machine data, and only SetGravaLog(false) drops
  // it.
  db.SetConnected(false);
  EXPECT_FALSE(db.GravaLog());
  EXPECT_NE(db.DadosGravaLog(), nullptr);

  db.SetGravaLog(false);
  EXPECT_FALSE(db.GravaLog());
  EXPECT_EQ(db.DadosGravaLog(), nullptr);
}

TEST(Maquina, NomeEEnderecoDaMaquina) {
  const std::string nome = db::NomeComputador();
  EXPECT_FALSE(nome.empty());
  // The name is limited to 15 characters with no dot, so it is a short host name and not a domain
  // name.
  EXPECT_LE(nome.size(), 15u);
  EXPECT_EQ(nome.find('.'), std::string::npos);
  const std::string ip = db::IPLocal();
  int partes = 0;
  for (std::size_t i = 0; i <= ip.size(); ++i) partes += (i == ip.size() || ip[i] == '.');
  EXPECT_EQ(partes, 4) << ip;
}

TEST(TipoDado, RegrasDeMapeamento) {
  using db::TipoDado;
  struct Caso {
    const char* nome;
    std::optional<db::TipoBanco> tipo;  // none: a driver id of no kind, which installs no rules
    TipoDado origem;
    int precisao, escala, tamanho;
    TipoDado esperado;
  };
  // FB turns BCD into double only at scale 2 here, and scale 1 stays exact. Oracle BCD of
  // precision 9 and scale 0 becomes Int32, and scale 2 with size 8 becomes Currency. PG BCD
  // becomes Currency and FmtBCD becomes Double. A type with no rule comes back unchanged.
  const Caso casos[] = {
      {"FB numérico de 2 casas vira double", db::TipoBanco::Firebird, TipoDado::dtBCD, 18, 2, 0, TipoDado::dtDouble},
      {"FB numérico de 1 casa fica exato", db::TipoBanco::Firebird, TipoDado::dtBCD, 9, 1, 0, TipoDado::dtBCD},
      {"FB time stamp mantém a data", db::TipoBanco::Firebird, TipoDado::dtDateTimeStamp, 0, 0, 0, TipoDado::dtDateTime},
      {"Ora moeda", db::TipoBanco::Oracle, TipoDado::dtBCD, 15, 2, 8, TipoDado::dtCurrency},
      {"Ora inteiro de 9 dígitos", db::TipoBanco::Oracle, TipoDado::dtBCD, 9, 0, 0, TipoDado::dtInt32},
      {"Ora data-hora vira data", db::TipoBanco::Oracle, TipoDado::dtDateTime, 0, 0, 0, TipoDado::dtDate},
      {"Ora CLOB largo vira texto", db::TipoBanco::Oracle, TipoDado::dtWideHMemo, 0, 0, 0, TipoDado::dtHMemo},
      {"PG BCD vira moeda", db::TipoBanco::PostgreSQL, TipoDado::dtBCD, 15, 2, 0, TipoDado::dtCurrency},
      {"PG numérico formatado vira double", db::TipoBanco::PostgreSQL, TipoDado::dtFmtBCD, 30, 8, 0, TipoDado::dtDouble},
      {"PG texto largo", db::TipoBanco::PostgreSQL, TipoDado::dtWideString, 0, 0, 0, TipoDado::dtAnsiString},
      {"PG time stamp mantém a data", db::TipoBanco::PostgreSQL, TipoDado::dtDateTimeStamp, 0, 0, 0, TipoDado::dtDateTime},
      {"sem regra fica como veio", db::TipoBanco::PostgreSQL, TipoDado::dtInt64, 0, 0, 0, TipoDado::dtInt64},
      {"driver sem regras", std::nullopt, TipoDado::dtBCD, 15, 2, 0, TipoDado::dtBCD},
  };
  // A case with no kind passes an empty rule list, which must return the source type unchanged.
  for (const auto& c : casos)
    EXPECT_EQ(db::aplicaRegras(c.tipo ? db::regrasDoDriver(*c.tipo) : std::vector<db::RegraMapeamento>{}, c.origem,
                               c.precisao, c.escala, c.tamanho),
              c.esperado)
        << c.nome;
}

}  // namespace
}  // namespace norva::testing
