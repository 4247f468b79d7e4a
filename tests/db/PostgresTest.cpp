// What only the PostgreSQL driver does: the session settings it imposes
// whatever the server defaults to, the server's notices, the server's own
// codes for a refused connection, the bookkeeping of its server-side
// cursors, and deadlines of its own when the network link goes silent.
#include "base/CodePage.h"
#include "base/Texto.h"
#include "db/EDatabaseError.h"
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "db/drivers/Driver.h"
#include "db/drivers/pg/Conexao.h"
#include "tests/db/Backends.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempHome.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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


struct FechaPG {
  void operator()(PGconn* c) const { PQfinish(c); }
};

// A setting as a plain libpq session on `banco` sees it.
std::string valorNumaSessaoComum(const BaseDeTeste& base, const std::string& ajuste) {
  const std::string porta = std::to_string(base.porta());
  const char* chaves[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char* valores[] = {base.host().c_str(), porta.c_str(), base.banco().c_str(), base.usuario().c_str(),
                           base.senha().c_str(), nullptr};
  std::unique_ptr<PGconn, FechaPG> c(PQconnectdbParams(chaves, valores, 0));
  if (PQstatus(c.get()) != CONNECTION_OK) return PQerrorMessage(c.get());
  const char* v = PQparameterStatus(c.get(), ajuste.c_str());
  return v == nullptr ? "<nenhum>" : v;
}

class PostgresTest : public TempHomeTest {
 protected:
  void SetUp() override {
    base_ = std::make_unique<BaseDeTeste>(backendPG());
    base_->configura(db_);
    db_.SetConnected(true);
    executaComitado(db_, "CREATE TABLE DBT_ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(200))");
    for (int id = 1; id <= 120; ++id)
      executaComitado(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'linha')");
  }

  void TearDown() override {
    db_.SetConnected(false);
    base_.reset();
  }

  std::string logSQL() const {
    const std::string maquina = db::NomeComputador();
    const auto caminho =
        home() / "Log" / "SQL" / ((maquina.empty() ? std::string("MaqDesconhecida") : maquina) + "-20261215.log");
    return std::filesystem::exists(caminho) ? base::codePageToUtf8(readFile(caminho)) : std::string();
  }

  std::vector<std::string> parametrosDoDriver(int porta) const {
    return {"DriverID=PG",
            "Server=" + base_->host(),
            "Port=" + std::to_string(porta),
            "Database=" + base_->banco(),
            "User_name=" + base_->usuario(),
            "Password=" + base_->senha()};
  }

  std::unique_ptr<BaseDeTeste> base_;
  TTIDatabase db_;
};

TEST_F(PostgresTest, TextoComBarraEAspaVoltaIgualMesmoComABaseSemStandardConformingStrings) {
  if (std::stoi(primeiroValor(db_, "SELECT current_setting('server_version_num')")) >= 190000)
    GTEST_SKIP() << "from PostgreSQL 19 on standard_conforming_strings can no longer be off";
  executaComitado(db_, "ALTER DATABASE " + base_->banco() + " SET standard_conforming_strings = off");
  // A plain session on this database now takes a backslash as an escape.
  ASSERT_EQ(valorNumaSessaoComum(*base_, "standard_conforming_strings"), "off");

  db_.SetConnected(false);
  db_.SetConnected(true);
  EXPECT_EQ(primeiroValor(db_, "SELECT current_setting('standard_conforming_strings')"), "on");
  const std::string valores[] = {
      "a\\'); INSERT INTO DBT_ITEM (ID, NOME) VALUES (999, $$forjado$$); --",
      "\\' OR 1=1 --",
      "C:\\Arquivos\\nota.xml",
      "fim com barra \\",
  };
  int id = 500;
  for (const auto& v : valores) {
    ++id;
    executaComitado(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", " + base::sqlQuote(v) + ")");
    EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = " + std::to_string(id)), v);
  }
  EXPECT_EQ(primeiroValor(db_, "SELECT COUNT(*) FROM DBT_ITEM WHERE ID > 120"), "4");
}

TEST_F(PostgresTest, EsperaPorLinhaPresaEhDaSessaoSejaQualForOPadraoDaBaseEOLimiteDasInstrucoes) {
  // lock_timeout 0 waits for ever: a database or role may default to it.
  executaComitado(db_, "ALTER DATABASE " + base_->banco() + " SET lock_timeout = 0");
  db_.SetConnected(false);
  db_.SetConnected(true);
  EXPECT_EQ(primeiroValor(db_, "SELECT current_setting('lock_timeout')"), "10s");
  // Statements with a limit and without one change statement_timeout, and only that.
  executaComitado(db_, "UPDATE DBT_ITEM SET NOME = 'x' WHERE ID = 1");
  EXPECT_EQ(primeiroValor(db_, "SELECT current_setting('lock_timeout')"), "10s");

  db_.SetConnected(false);
  db_.LimitesTempo().EsperaBloqueio = std::chrono::milliseconds(2500);
  db_.SetConnected(true);
  EXPECT_EQ(primeiroValor(db_, "SELECT current_setting('lock_timeout')"), "2500ms");
}

TEST_F(PostgresTest, AvisosDoServidorVaoParaOLogSQL) {
  executaComitado(db_, "DROP TABLE IF EXISTS NAO_EXISTE");
  const std::string log = logSQL();
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;  // one line
  EXPECT_TRUE(log.starts_with("|" + db::IPLocal() + "|||15/12/26 14:05:09|Aviso do servidor: NOTICE:")) << log;
  EXPECT_NE(log.find("nao_existe"), std::string::npos) << log;
}

TEST_F(PostgresTest, ConexaoRecusadaTrazOCodigoDoServidor) {
  // A port where nothing listens: bound, never listening.
  const int semServidor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(semServidor, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(semServidor, reinterpret_cast<sockaddr*>(&a), &n);
  const int portaMuda = ntohs(a.sin_port);

  struct Caso {
    const char* nome;
    std::function<void(TTIDatabase&)> estraga;
    const char* codigo;
  };
  const Caso casos[] = {
      {"senha errada", [&](TTIDatabase& d) { d.SetPassword(base_->senha() + "-errada"); }, "28P01"},
      {"base que não existe", [&](TTIDatabase& d) { d.SetDatabase(base_->banco() + "_nao_ha"); }, "3D000"},
      {"ninguém na porta", [&](TTIDatabase& d) { d.SetPort(portaMuda); }, "08001"},
  };
  for (const auto& c : casos) {
    TTIDatabase ruim;
    base_->configura(ruim);
    c.estraga(ruim);
    try {
      ruim.SetConnected(true);
      ADD_FAILURE() << c.nome << ": abriu";
    } catch (const EDatabaseError& e) {
      const std::string m = e.what();
      EXPECT_EQ(e.codigo(), c.codigo) << c.nome << ": " << m;
      // The message reads as libpq's usual one: one line, no code, no place in the server's source.
      EXPECT_EQ(m.find(std::string(c.codigo) + ":"), std::string::npos) << m;
      EXPECT_EQ(m.find(".c:"), std::string::npos) << m;
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
    EXPECT_FALSE(ruim.Connected()) << c.nome;
  }
  ::close(semServidor);
}

TEST_F(PostgresTest, RollbacksNaoDeixamCursoresParaTras) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  std::vector<db::Valor> linha;
  for (int rodada = 0; rodada < 3; ++rodada) {
    pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
    for (int i = 0; i < 20; ++i) {
      auto cursor = pg.abre("SELECT ID FROM DBT_ITEM WHERE ID = " + std::to_string(i + 1), db::drivers::Limite{0});
      while (cursor->proxima(linha)) {
      }
    }
    // One left open over the roll-back, closed after it.
    auto aberto = pg.abre("SELECT ID FROM DBT_ITEM", db::drivers::Limite{0});
    pg.rollbackRetaining();
    aberto.reset();
    EXPECT_EQ(pg.cursoresGuardados(), 0u) << "rodada " << rodada;
    pg.rollback();
  }
}

// Reads every row of `cursor`, running `entre` after each, and answers the
// IDs read.
std::vector<std::int64_t> leTudo(db::drivers::Cursor& cursor, const std::function<void(int)>& entre) {
  std::vector<std::int64_t> ids;
  std::vector<db::Valor> linha;
  while (cursor.proxima(linha)) {
    ids.push_back(linha[0].inteiro);
    entre(static_cast<int>(ids.size()));
  }
  return ids;
}

TEST_F(PostgresTest, ConsultaLeAsLinhasAosLotesQueCrescemSoEnquantoCabem) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
  struct Caso {
    const char* nome;
    std::string sql;
    int linhas;
    std::size_t lotesNoMinimo, lotesNoMaximo;
  };
  const Caso casos[] = {
      // Small rows of a fixed width: the first row alone, then a thousand a
      // batch, never the whole result.
      {"linhas curtas", "SELECT g FROM generate_series(1, 10000) g", 10000, 10, 11},
      // A text column sets no width: one row a batch, whatever the rows
      // before were like.
      {"linhas de 100 KB", "SELECT g, repeat('x', 100000) FROM generate_series(1, 300) g", 300, 299, 300},
      // A varchar(n) sets one: as many rows as a megabyte holds at 4 bytes a character.
      {"linhas de varchar(10000)", "SELECT g, repeat('x', 10000)::varchar(10000) FROM generate_series(1, 300) g", 300,
       11, 13},
      // The first row, then the rest in one batch.
      {"um lote depois da primeira linha", "SELECT g FROM generate_series(1, 49) g", 49, 1, 1},
  };
  for (const auto& c : casos) {
    const std::size_t antes = pg.lotesBuscados();
    auto cursor = pg.abre(c.sql, db::drivers::Limite{0});
    // A commit-retaining and other statements between reads, as a pass marks each row.
    const auto ids = leTudo(*cursor, [&](int n) {
      if (n % 97 != 0) return;
      pg.executa("UPDATE DBT_ITEM SET NOME = 'lido " + std::to_string(n) + "' WHERE ID = 1",
                 db::drivers::Limite{30000});
      pg.commitRetaining();
    });
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(c.linhas)) << c.nome;
    for (int i = 0; i < c.linhas; ++i) ASSERT_EQ(ids[i], i + 1) << c.nome;
    const std::size_t lotes = pg.lotesBuscados() - antes;
    EXPECT_GE(lotes, c.lotesNoMinimo) << c.nome;
    EXPECT_LE(lotes, c.lotesNoMaximo) << c.nome;
  }
  // A selection read for its first row and closed, as the probes of the
  // catalogue are: one round trip, with no batch asked for ahead of it.
  {
    const std::size_t antes = pg.lotesBuscados();
    auto cursor = pg.abre("SELECT g FROM generate_series(1, 49) g", db::drivers::Limite{0});
    std::vector<db::Valor> linha;
    ASSERT_TRUE(cursor->proxima(linha));
    cursor.reset();
    pg.executa("UPDATE DBT_ITEM SET NOME = 'fechou' WHERE ID = 1", db::drivers::Limite{30000});
    EXPECT_EQ(pg.lotesBuscados(), antes);
  }
  pg.commit();
  EXPECT_EQ(pg.cursoresGuardados(), 0u);
}

// An attempt that may be tried again goes inside a savepoint, and the
// savepoint goes with its statement: taken, the statement run and the
// savepoint released in one round trip. A failed attempt is undone alone
// (one more round trip, back to the savepoint): the transaction's earlier
// work stays and the transaction goes on.
TEST_F(PostgresTest, TentativaLevaSeuSavepointNaMesmaTrocaQueAInstrucao) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  const db::drivers::Limite limite{30000};
  pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
  pg.executa("UPDATE DBT_ITEM SET NOME = 'antes' WHERE ID = 1", limite);
  struct Caso {
    const char* nome;
    std::string sql;
    bool falha;
    std::size_t trocas;
  };
  const Caso casos[] = {
      {"tentativa que passa", "UPDATE DBT_ITEM SET NOME = 'tentada' WHERE ID = 2", false, 1},
      {"tentativa que viola a chave", "INSERT INTO DBT_ITEM (ID, NOME) VALUES (1, 'repetida')", true, 2},
      {"tentativa de texto errado", "UPDAT DBT_ITEM SET NOME = 'x'", true, 2},
      {"outra que passa depois das falhas", "UPDATE DBT_ITEM SET NOME = 'depois' WHERE ID = 3", false, 1},
  };
  for (const auto& c : casos) {
    const std::size_t antes = pg.trocas();
    bool falhou = false;
    try {
      pg.executaTentativa([&] { pg.executa(c.sql, limite); });
    } catch (const EDatabaseError&) {
      falhou = true;
    }
    EXPECT_EQ(falhou, c.falha) << c.nome;
    EXPECT_EQ(pg.trocas() - antes, c.trocas) << c.nome;
    EXPECT_NO_THROW(pg.executa("UPDATE DBT_ITEM SET NOME = NOME WHERE ID = 4", limite)) << c.nome;
  }
  pg.commit();
  EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "antes");
  EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 2"), "tentada");
  EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 3"), "depois");
  EXPECT_EQ(primeiroValor(db_, "SELECT COUNT(*) FROM DBT_ITEM"), "120");
}

// A text holding two statements is refused whole, however the driver sends
// a lone statement; a semicolon inside a literal is part of the value.
TEST_F(PostgresTest, TextoComDuasInstrucoesEhRecusadoInteiro) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  const db::drivers::Limite limite{30000};
  struct Caso {
    const char* nome;
    std::string sql;
    bool recusado;
    std::string nome1, nome2;  // the rows as they end
  };
  const Caso casos[] = {
      {"duas alteracoes", "UPDATE DBT_ITEM SET NOME = 'a' WHERE ID = 1; UPDATE DBT_ITEM SET NOME = 'b' WHERE ID = 2",
       true, "linha", "linha"},
      {"alteracao e exclusao", "UPDATE DBT_ITEM SET NOME = 'a' WHERE ID = 1;DELETE FROM DBT_ITEM WHERE ID = 2", true,
       "linha", "linha"},
      {"ponto e virgula num literal", "UPDATE DBT_ITEM SET NOME = 'a;b' WHERE ID = 1", false, "a;b", "linha"},
  };
  for (const auto& c : casos) {
    pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
    // The limit set first: the statement then goes alone.
    pg.executa("UPDATE DBT_ITEM SET NOME = NOME WHERE ID = 3", limite);
    bool recusado = false;
    try {
      pg.executa(c.sql, limite);
    } catch (const EDatabaseError&) {
      recusado = true;
    }
    EXPECT_EQ(recusado, c.recusado) << c.nome;
    if (recusado) pg.rollback();
    else pg.commit();
    EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), c.nome1) << c.nome;
    EXPECT_EQ(primeiroValor(db_, "SELECT COALESCE(MAX(NOME), 'apagada') FROM DBT_ITEM WHERE ID = 2"), c.nome2)
        << c.nome;
    executaComitado(db_, "UPDATE DBT_ITEM SET NOME = 'linha' WHERE ID = 1");
  }
}

// A select run again in the same transaction, its columns all of a set
// width, is read to its end in one round trip: its first fetch asks for the
// full count. Whatever may have changed its columns since (the transaction
// ended and another session widened one; the connection itself made the
// same text name another table) sends it back to one row, so that the first
// batch still holds no more than the bound or the one row that passes it.
TEST_F(PostgresTest, SelectJaVistoNaTransacaoLeAteOFimNumaSoTrocaEnquantoSuaFormaNaoPodeMudar) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  const db::drivers::Limite limite{30000};
  // 600 KB a row once widened: two of them pass the megabyte.
  const auto encheLinhas = [](const std::string& tabela) {
    return "UPDATE " + tabela + " SET NOME = repeat('x', 600000)";
  };
  struct Caso {
    const char* nome;
    std::function<void(const std::string& tabela)> entre;
    std::size_t lotesDepois;  // the second run's fetches after its first: 0 when it knew the count
  };
  const Caso casos[] = {
      {"nada entre", [](const std::string&) {}, 0},
      {"uma alteracao de linhas entre",
       [&](const std::string& t) { pg.executa("UPDATE " + t + " SET NOME = 'outra' WHERE ID = 2", limite); }, 0},
      // Rows of text now: one a batch (rows 2, 3, and the end).
      {"commit-retaining, e outra sessao alarga a coluna",
       [&](const std::string& t) {
         pg.commitRetaining();
         executaComitado(db_, "ALTER TABLE " + t + " ALTER COLUMN NOME TYPE TEXT");
         executaComitado(db_, encheLinhas(t));
       },
       3},
      {"rollback-retaining", [&](const std::string&) { pg.rollbackRetaining(); }, 1},
      {"a propria conexao faz o mesmo texto ler outra tabela",
       [&](const std::string& t) {
         pg.executa("CREATE SCHEMA dbt_outro", limite);
         pg.executa("CREATE TABLE dbt_outro." + t + " (ID INTEGER NOT NULL PRIMARY KEY, NOME TEXT)", limite);
         pg.executa("INSERT INTO dbt_outro." + t + " (ID, NOME) VALUES (1, 'a'), (2, 'b'), (3, 'c')", limite);
         pg.executa(encheLinhas("dbt_outro." + t), limite);
         pg.executa("SET search_path = dbt_outro, public", limite);
       },
       3},
  };
  int n = 0;
  for (const auto& c : casos) {
    const std::string tabela = "DBT_FORMA_" + std::to_string(++n);
    executaComitado(db_, "CREATE TABLE " + tabela + " (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(200))");
    executaComitado(db_, "INSERT INTO " + tabela + " (ID, NOME) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    const std::string sql = "SELECT ID, NOME FROM " + tabela + " ORDER BY ID";
    pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
    for (int vez = 1; vez <= 2; ++vez) {
      const std::size_t antes = pg.lotesBuscados();
      auto cursor = pg.abre(sql, db::drivers::Limite{0});
      const auto ids = leTudo(*cursor, [](int) {});
      ASSERT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3})) << c.nome << ", vez " << vez;
      const std::size_t lotes = pg.lotesBuscados() - antes;
      if (vez == 1) {
        EXPECT_EQ(lotes, 1u) << c.nome << ": the first run knows nothing of the rows' width";
        cursor.reset();
        c.entre(tabela);
      } else {
        EXPECT_EQ(lotes, c.lotesDepois) << c.nome;
        EXPECT_LT(cursor->maiorLote(), 2u * 600000u) << c.nome;
      }
    }
    pg.rollback();
  }
  EXPECT_EQ(pg.cursoresGuardados(), 0u);
}

// A batch is read ahead while the reader works, and the statements the
// reader runs meanwhile meet its failure first. The failure is the read's
// own, reported when the reader reaches it; the transaction and the
// statements around it are left whole.
TEST_F(PostgresTest, LeituraAntecipadaQueFalhaNaoEstragaATransacaoDoLeitor) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  const db::drivers::Limite limite{30000};
  pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
  // The first row, then a batch of a thousand asked for when the reader
  // gets there; the next one is read ahead and fails at row 1,500.
  constexpr int kAntesDaFalha = db::drivers::pg::ConexaoPG::kPrimeiroLote + db::drivers::pg::ConexaoPG::kLoteMaximo;
  auto cursor = pg.abre("SELECT g, 100 / (g - 1500) FROM generate_series(1, 3000) g", db::drivers::Limite{0});
  std::vector<db::Valor> linha;
  for (int i = 1; i <= kAntesDaFalha; ++i) {
    ASSERT_TRUE(cursor->proxima(linha));
    ASSERT_EQ(linha[0].inteiro, i);
    pg.executa("UPDATE DBT_ITEM SET NOME = 'lido " + std::to_string(i) + "' WHERE ID = 1", limite);
  }
  try {
    cursor->proxima(linha);
    ADD_FAILURE() << "a linha " << kAntesDaFalha + 1 << " foi lida";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.codigo(), "22012") << e.what();
  }
  EXPECT_THROW(cursor->proxima(linha), EDatabaseError);  // not an end of rows
  pg.executa("UPDATE DBT_ITEM SET NOME = 'depois da falha' WHERE ID = 2", limite);
  cursor.reset();
  pg.commit();
  EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "lido " + std::to_string(kAntesDaFalha));
  EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 2"), "depois da falha");
  EXPECT_EQ(pg.cursoresGuardados(), 0u);
}

// A batch read ahead of a cursor held past its commit is on its way outside
// any transaction: that must not pass for an open transaction (the next
// statement would then run without one of its own), and the rows go on in
// order around the transactions that follow.
TEST_F(PostgresTest, LeituraAntecipadaForaDaTransacaoNaoPassaPorTransacaoAberta) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
  auto cursor = pg.abre("SELECT g FROM generate_series(1, 3000) g", db::drivers::Limite{0});
  pg.commit();
  std::vector<std::int64_t> ids;
  std::vector<db::Valor> linha;
  while (cursor->proxima(linha)) {
    ids.push_back(linha[0].inteiro);
    if (ids.size() % 100 != 1) continue;
    EXPECT_FALSE(pg.transacaoAtiva()) << "linha " << ids.size();
    pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
    pg.executa("UPDATE DBT_ITEM SET NOME = 'linha " + std::to_string(ids.size()) + "' WHERE ID = 1",
               db::drivers::Limite{30000});
    pg.commit();
  }
  ASSERT_EQ(ids.size(), 3000u);
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<std::int64_t>(i + 1));
  EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "linha 2901");
}

// A cursor closed by its reader is closed on the server along with a later
// statement. That close must neither fail the statement it goes with nor
// be left behind by a commit.
TEST_F(PostgresTest, FechamentoQueEsperaNaoFalhaAInstrucaoSeguinteNemPassaDoCommit) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  const db::drivers::Limite semLimite{0};
  std::vector<db::Valor> linha;
  const auto atualiza = [&] { pg.executa("UPDATE DBT_ITEM SET NOME = 'segue' WHERE ID = 2", db::drivers::Limite{30000}); };
  const auto abertosNoServidor = [&] {
    auto c = pg.abre("SELECT COUNT(*) FROM pg_cursors WHERE name LIKE 'norva%'", semLimite);
    c->proxima(linha);
    return linha[0].inteiro;
  };
  struct Caso {
    const char* nome;
    // Opens and closes cursors; what follows must work.
    std::function<void()> prepara;
  };
  const Caso casos[] = {
      {"cursor desfeito pela volta a um savepoint",
       [&] {
         auto fora = pg.abre("SELECT ID FROM DBT_ITEM ORDER BY ID", semLimite);  // open throughout
         pg.criaSavepoint("sp_teste");
         auto dentro = pg.abre("SELECT ID FROM DBT_ITEM ORDER BY ID", semLimite);
         dentro->proxima(linha);
         pg.voltaAoSavepoint("sp_teste");  // the server drops `dentro`
         dentro.reset();
         atualiza();
         fora.reset();
       }},
      {"vários fechamentos com um cursor ainda aberto",
       [&] {
         auto aberto = pg.abre("SELECT ID FROM DBT_ITEM ORDER BY ID", semLimite);
         for (int i = 0; i < 40; ++i) {
           auto c = pg.abre("SELECT NOME FROM DBT_ITEM WHERE ID = " + std::to_string(i + 1), semLimite);
           while (c->proxima(linha)) {
           }
           atualiza();
         }
         aberto.reset();
       }},
      {"fechamentos que esperam pelo commit",
       [&] {
         for (int i = 0; i < 5; ++i) {
           auto c = pg.abre("SELECT ID FROM DBT_ITEM", semLimite);  // not read to its end
           c->proxima(linha);
         }
       }},
  };
  for (const auto& c : casos) {
    pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
    try {
      c.prepara();
      atualiza();
      pg.commit();
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << c.nome << ": " << e.what() << " [" << e.sql() << "]";
      if (pg.transacaoAtiva()) pg.rollback();
    }
    EXPECT_EQ(pg.cursoresGuardados(), 0u) << c.nome;
    EXPECT_EQ(abertosNoServidor(), 1) << c.nome;  // the counting one
  }
}

// In a transaction a failed statement spoiled, the statement that carries a
// waiting close meets the server's refusal as its own; after the roll-back
// everything works again and nothing is left open.
TEST_F(PostgresTest, FechamentoNumaTransacaoQueFalhouDaOErroDaPropriaInstrucao) {
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  auto& pg = dynamic_cast<db::drivers::pg::ConexaoPG&>(*conexao);
  const db::drivers::Limite limite{30000};
  std::vector<db::Valor> linha;
  // Held over a commit: its rows left do not need the failure's savepoint.
  pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
  auto lido = pg.abre("SELECT ID FROM DBT_ITEM ORDER BY ID", db::drivers::Limite{0});
  lido->proxima(linha);
  pg.commit();
  pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
  EXPECT_THROW(pg.executa("INSERT INTO DBT_ITEM (ID) VALUES (1)", limite), EDatabaseError);
  const std::string seguinte = "UPDATE DBT_ITEM SET NOME = 'x' WHERE ID = 3";
  lido.reset();  // its close goes with the next statement
  try {
    pg.executa(seguinte, limite);
    ADD_FAILURE() << "a transação que falhou aceitou uma instrução";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.codigo(), "25P02") << e.what();
    EXPECT_EQ(e.sql(), seguinte);
  }
  pg.rollback();
  pg.iniciaTransacao(db::drivers::Isolamento::LeituraConfirmada, false);
  pg.executa(seguinte, limite);
  pg.commit();
  EXPECT_EQ(pg.cursoresGuardados(), 0u);
}

TEST_F(PostgresTest, RetencaoGuardaOuDesfazOTrabalhoEAbreUmaTransacaoIgualAAnterior) {
  // Servers before 12 have no COMMIT AND CHAIN: the driver commits and
  // begins again itself, and the new transaction must be the same kind.
  using db::drivers::Isolamento;
  struct Caso {
    const char* nome;
    Isolamento isolamento;
    bool somenteLeitura;
    const char* nivel;
    const char* leitura;
  };
  const Caso casos[] = {
      {"read committed", Isolamento::LeituraConfirmada, false, "read committed", "off"},
      {"repeatable read, read only", Isolamento::Instantaneo, true, "repeatable read", "on"},
      {"serializable", Isolamento::Serializavel, false, "serializable", "off"},
  };
  auto conexao = db::drivers::conecta(parametrosDoDriver(base_->porta()));
  const db::drivers::Limite limite{30000};
  int id = 1000;
  for (const auto& c : casos) {
    for (const bool confirma : {true, false}) {
      const std::string nome = std::string(c.nome) + (confirma ? ", commit" : ", rollback");
      conexao->iniciaTransacao(c.isolamento, c.somenteLeitura);
      ++id;
      if (!c.somenteLeitura)
        conexao->executa("INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'retido')", limite);
      if (confirma) conexao->commitRetaining();
      else conexao->rollbackRetaining();
      EXPECT_TRUE(conexao->transacaoAtiva()) << nome;
      if (!c.somenteLeitura) {
        // Seen, or not, from another session while this transaction is still open.
        EXPECT_EQ(primeiroValor(db_, "SELECT COUNT(*) FROM DBT_ITEM WHERE ID = " + std::to_string(id)),
                  confirma ? "1" : "0")
            << nome;
        db_.Commit();
      }
      std::vector<db::Valor> linha;
      auto cursor = conexao->abre(
          "SELECT current_setting('transaction_isolation') AS NIVEL, current_setting('transaction_read_only') AS RO",
          limite);
      ASSERT_TRUE(cursor->proxima(linha)) << nome;
      EXPECT_EQ(linha[0].texto, c.nivel) << nome;
      EXPECT_EQ(linha[1].texto, c.leitura) << nome;
      cursor.reset();
      if (c.somenteLeitura) {
        EXPECT_THROW(conexao->executa("INSERT INTO DBT_ITEM (ID, NOME) VALUES (9999, 'x')", limite), EDatabaseError)
            << nome;
      }
      conexao->rollback();
    }
  }
}

// How many databases of this name the server has, asked on the role's own.
std::string basesChamadas(const std::string& nome) {
  TTIDatabase papel;
  papel.SetDriverName("PG");
  papel.SetDatabaseName(variavel("NORVA_TEST_PG_HOST") + ":" + variavel("NORVA_TEST_PG_DATABASE"));
  papel.SetPort(std::stoi(variavel("NORVA_TEST_PG_PORT")));
  papel.SetUser(variavel("NORVA_TEST_PG_USER"));
  papel.SetPassword(variavel("NORVA_TEST_PG_PASSWORD"));
  papel.SetConnected(true);
  return primeiroValor(papel, "SELECT COUNT(*) FROM pg_database WHERE datname = " + base::sqlQuote(nome));
}

class BaseDeTestePG : public TempHomeTest {};

TEST_F(BaseDeTestePG, SaiDoServidorMesmoComUmaConexaoAindaAberta) {
  // DROP DATABASE ... WITH (FORCE) exists from PostgreSQL 13 on: before it
  // the fixture must end the sessions itself, or every test leaves its
  // database behind.
  TTIDatabase aberta;
  std::string nome;
  {
    BaseDeTeste base(backendPG());
    nome = base.banco();
    base.configura(aberta);
    aberta.SetConnected(true);
    ASSERT_EQ(primeiroValor(aberta, "SELECT 1"), "1");
    ASSERT_EQ(basesChamadas(nome), "1");
  }
  EXPECT_EQ(basesChamadas(nome), "0");
}

// ---- a network link that goes silent ----

// Runs `acao`, which must fail, and answers how long it took. Should it
// still be waiting after `teto`, the relay's links are cut so that it ends,
// and the test fails.
std::chrono::milliseconds falhaEmAte(TcpRelay& relay, std::chrono::milliseconds teto,
                                     const std::function<void()>& acao, std::string& codigo) {
  const auto inicio = std::chrono::steady_clock::now();
  auto tarefa = std::async(std::launch::async, [&] {
    try {
      acao();
      ADD_FAILURE() << "não falhou";
    } catch (const EDatabaseError& e) {
      codigo = e.codigo();
    }
  });
  if (tarefa.wait_for(teto) != std::future_status::ready) {
    ADD_FAILURE() << "ainda esperava depois de " << teto.count() << " ms";
    relay.cutAll();
  }
  tarefa.get();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
}

class RedeParadaTest : public PostgresTest {
 protected:
  void SetUp() override {
    PostgresTest::SetUp();
    relay_ = std::make_unique<TcpRelay>(base_->host(), base_->porta());
    base_->configura(pelaRede_);
    pelaRede_.SetPort(relay_->port());
    pelaRede_.SetConnected(true);
    pelaRede_.LimitesTempo() = {300ms, 300ms};
  }
  void TearDown() override {
    relay_->resume();
    pelaRede_.SetConnected(false);
    relay_.reset();
    PostgresTest::TearDown();
  }

  // The statement's limit, the driver's margin, and room for a busy machine.
  static constexpr auto kTeto = 300ms + db::drivers::pg::ConexaoPG::kFolga + 10s;

  std::unique_ptr<TcpRelay> relay_;
  TTIDatabase pelaRede_;
};

TEST_F(RedeParadaTest, InstrucaoFalhaNoSeuLimiteMaisAFolga) {
  executaComitado(pelaRede_, "UPDATE DBT_ITEM SET NOME = 'antes' WHERE ID = 1");
  relay_->freeze();
  std::string codigo;
  const auto levou = falhaEmAte(*relay_, kTeto, [&] {
    TTIQuery q;
    q.SetDatabase(&pelaRede_);
    q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'parado' WHERE ID = 1");
    q.ExecSQL();
  }, codigo);
  EXPECT_EQ(codigo, "08006");
  EXPECT_GE(levou, db::drivers::pg::ConexaoPG::kFolga);
  EXPECT_NE(logSQL().find("|ExecSQL (O servidor PostgreSQL não respondeu"), std::string::npos) << logSQL();
  // The connection given up answers at once from now on, and closes.
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_THROW(executaComitado(pelaRede_, "UPDATE DBT_ITEM SET NOME = 'depois' WHERE ID = 1"), EDatabaseError);
  pelaRede_.SetConnected(false);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
}

TEST_F(RedeParadaTest, CommitEsperaNoMaximoOLimiteMaisAFolga) {
  TTIQuery q;
  q.SetDatabase(&pelaRede_);
  q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'sem commit' WHERE ID = 1");
  q.ExecSQL();
  relay_->freeze();
  std::string codigo;
  falhaEmAte(*relay_, kTeto, [&] { pelaRede_.CommitRetaining(); }, codigo);
  EXPECT_EQ(codigo, "08006");
}

// The link breaks with work not committed; the statement that meets the
// break fails, and a caller that goes on (the integration log's writer keeps
// its own errors) commits next: that commit must fail, not pass for the
// commit of a connection with nothing to commit.
TEST_F(RedeParadaTest, CommitDepoisDoLinkCortadoFalhaEmVezDePassarPorFeito) {
  executaComitado(pelaRede_, "UPDATE DBT_ITEM SET NOME = 'antes' WHERE ID = 1");
  TTIQuery q;
  q.SetDatabase(&pelaRede_);
  q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'perdido' WHERE ID = 1");
  q.ExecSQL();
  relay_->cutAll();
  EXPECT_THROW(executaComitado(pelaRede_, "UPDATE DBT_ITEM SET NOME = 'perdido' WHERE ID = 2"), EDatabaseError);
  EXPECT_THROW(pelaRede_.CommitRetaining(), EDatabaseError);
  EXPECT_THROW(pelaRede_.Commit(), EDatabaseError);
  EXPECT_EQ(primeiroValor(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "antes");
}

TEST_F(RedeParadaTest, LeituraDeUmLoteEsperaNoMaximoOLimiteMaisAFolga) {
  TTIQuery lista;
  lista.SetDatabase(&pelaRede_);
  // More rows than the first batches hold, which are read ahead.
  lista.SQL().Add("SELECT g FROM generate_series(1, 100000) g");
  lista.Open();
  // An update with its limit between two reads, as a pass marks each row.
  executaComitado(pelaRede_, "UPDATE DBT_ITEM SET NOME = 'lido' WHERE ID = 1");
  relay_->freeze();
  std::string codigo;
  falhaEmAte(*relay_, kTeto, [&] {
    for (int i = 0; i < 100000; ++i) lista.Next();
  }, codigo);
  EXPECT_EQ(codigo, "08006");
}

TEST_F(RedeParadaTest, ConexaoEsperaNoMaximoOLoginTimeout) {
  relay_->freeze();
  auto parametros = parametrosDoDriver(relay_->port());
  parametros.push_back("LoginTimeout=1");
  std::string codigo;
  const auto levou = falhaEmAte(*relay_, 1s + 10s, [&] { db::drivers::conecta(parametros); }, codigo);
  EXPECT_EQ(codigo, "08001");
  EXPECT_GE(levou, 1s);
}

}  // namespace
}  // namespace norva::testing
