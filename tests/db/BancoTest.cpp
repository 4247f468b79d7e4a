// The database access layer against real servers: one suite, run on each
// backend this executable is built for (PostgreSQL, or Firebird over TCP and
// embedded on a file).
#include "base/CodePage.h"
#include "base/Texto.h"
#include "db/EDatabaseError.h"
#include "db/GravaLogSQL.h"
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "db/TITransaction.h"
#include "db/drivers/Driver.h"
#include "tests/db/Backends.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <thread>

namespace norva::testing {
namespace {

using db::EDatabaseError;
using db::TipoDado;
using db::TTIDatabase;
using db::TTIQuery;
using namespace std::chrono_literals;

// A pause that runs an action instead of sleeping (the first time only).
class PausaQueAge final : public base::Sleeper {
 public:
  explicit PausaQueAge(std::function<void()> acao) : acao_(std::move(acao)) {}
  void sleep(std::chrono::milliseconds d) override {
    pausas.push_back(d);
    if (acao_) std::exchange(acao_, nullptr)();
  }
  std::vector<std::chrono::milliseconds> pausas;

 private:
  std::function<void()> acao_;
};

std::size_t linhas(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = s.find("\r\n"); i != std::string::npos; i = s.find("\r\n", i + 2)) ++n;
  return n;
}

class BancoTest : public TempHomeTest, public ::testing::WithParamInterface<const Backend*> {
 protected:
  void SetUp() override {
    base_ = std::make_unique<BaseDeTeste>(*GetParam());
    base_->configura(db_);
    db_.SetConnected(true);
    executa(db_, "CREATE TABLE DBT_ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(80), VALOR NUMERIC(15,2), "
                 "PRECO DOUBLE PRECISION, DATA DATE, MOMENTO TIMESTAMP, TEXTO " +
                     GetParam()->tipoTextoLongo + ")");
    executa(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (1, 'um')");
    executa(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (2, 'dois')");
  }

  void TearDown() override {
    db_.SetConnected(false);
    base_.reset();
  }

  // Runs and commits.
  static void executa(TTIDatabase& db, const std::string& sql) {
    TTIQuery q;
    q.SetDatabase(&db);
    q.SQL().Add(sql);
    q.ExecSQL();
    db.CommitRetaining();
  }

  static std::string consulta(TTIDatabase& db, const std::string& sql) {
    TTIQuery q;
    q.SetDatabase(&db);
    q.SQL().Add(sql);
    q.Open();
    return q.Eof() ? std::string("<nenhuma linha>") : q.Fields(0).AsString();
  }

  void conecta(TTIDatabase& outro) {
    base_->configura(outro);
    outro.SetConnected(true);
  }

  std::string logSQL() const {
    const std::string maquina = db::NomeComputador();
    const auto caminho =
        home() / "Log" / "SQL" / ((maquina.empty() ? std::string("MaqDesconhecida") : maquina) + "-20261215.log");
    return std::filesystem::exists(caminho) ? base::codePageToUtf8(readFile(caminho)) : std::string();
  }

  std::unique_ptr<BaseDeTeste> base_;
  TTIDatabase db_;
};

TEST_P(BancoTest, ConectaComAListaExataDeParametrosRefeitaACadaConexao) {
  EXPECT_EQ(db_.Params(), base_->parametrosEsperados());
  EXPECT_EQ(db_.MapRules(), db::regrasDoDriver(*db::tipoDoDriverId(GetParam()->driver)));
  EXPECT_TRUE(db_.OwnMapRules());

  db_.SetConnected(false);
  db_.Params().push_back("Lixo=1");
  db_.SetConnected(true);
  EXPECT_EQ(db_.Params(), base_->parametrosEsperados());

  TTIDatabase filho;
  filho.GetDatabase(&db_);
  EXPECT_TRUE(filho.Connected());
  EXPECT_EQ(filho.Params(), base_->parametrosEsperados());
  EXPECT_EQ(consulta(filho, "SELECT NOME FROM DBT_ITEM WHERE ID = 2"), "dois");
}

TEST_P(BancoTest, EntregaOsValoresComoAsRegrasDescrevem) {
  const std::string texto = [] {
    std::string t;
    for (int i = 0; i < 1000; ++i) t += "Linha " + std::to_string(i) + " com acentuação: São João, €, ß. ";
    return t;
  }();
  executa(db_,
          "INSERT INTO DBT_ITEM (ID, NOME, VALOR, PRECO, DATA, MOMENTO, TEXTO) VALUES (3, 'Ação – ç €', 1234.56, "
          "0.1, DATE '2024-02-29', TIMESTAMP '2024-02-29 13:45:10', '" +
              texto + "')");
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("SELECT ID, NOME, VALOR, PRECO, DATA, MOMENTO, TEXTO FROM DBT_ITEM WHERE ID IN (1, 3) ORDER BY ID");
  q.Open();

  // Row 1 holds NULLs: they read as empty, zero and 30/12/1899.
  for (const char* c : {"VALOR", "PRECO", "DATA", "MOMENTO", "TEXTO"}) {
    EXPECT_TRUE(q.FieldByName(c).IsNull()) << c;
    EXPECT_EQ(q.FieldByName(c).AsString(), "") << c;
    EXPECT_EQ(q.FieldByName(c).AsFloat(), 0.0) << c;
  }
  EXPECT_EQ(q.FieldByName("DATA").AsDateTime(), base::DateTime{});
  q.Next();
  ASSERT_FALSE(q.Eof());

  const bool pg = GetParam()->driver == "PG";
  struct Caso {
    const char* campo;
    TipoDado tipo;
    std::string comoTexto;
    double comoNumero;
  };
  const Caso casos[] = {
      {"ID", TipoDado::dtInt32, "3", 3.0},
      // Fixed point: currency on PostgreSQL, floating point on Firebird.
      {"VALOR", pg ? TipoDado::dtCurrency : TipoDado::dtDouble, "1234.56", 1234.56},
      {"PRECO", TipoDado::dtDouble, "0.1", 0.1},
      {"NOME", pg ? TipoDado::dtAnsiString : TipoDado::dtAnsiString, "Ação – ç €", 0},
      {"DATA", TipoDado::dtDate, "29/02/2024", 45351.0},
      // A time stamp keeps its date.
      {"MOMENTO", TipoDado::dtDateTime, "29/02/2024 13:45:10", 0},
      {"TEXTO", TipoDado::dtMemo, texto, 0},
  };
  for (const auto& c : casos) {
    const auto& f = q.FieldByName(c.campo);
    EXPECT_FALSE(f.IsNull()) << c.campo;
    EXPECT_EQ(f.DataType(), c.tipo) << c.campo << " " << db::nomeTipo(f.DataType());
    EXPECT_EQ(f.AsString(), c.comoTexto) << c.campo;
    if (c.comoNumero != 0) {
      EXPECT_DOUBLE_EQ(f.AsFloat(), c.comoNumero) << c.campo;
    }
  }
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(q.FieldByName("MOMENTO").AsDateTime(), (base::DateTime{2024, 2, 29, 13, 45, 10, 0}));
  EXPECT_EQ(q.FieldByName("DATA").AsDateTime(), (base::DateTime{2024, 2, 29}));
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST_P(BancoTest, NumeroDePontoFlutuanteVoltaExatamenteComoFoiGravado) {
  // PostgreSQL sends floats as text: before 12 it writes only as many digits
  // as the session's extra_float_digits asks for, and 16 are not enough to
  // bring every double back. The values are made by the server's own
  // arithmetic, exact in IEEE doubles, so that no parse of a literal is in
  // the way.
  struct Caso {
    const char* expressao;
    double valor;
  };
  const Caso casos[] = {
      {"CAST(1 AS DOUBLE PRECISION) / 10 + CAST(2 AS DOUBLE PRECISION) / 10", 1.0 / 10 + 2.0 / 10},
      {"CAST(2 AS DOUBLE PRECISION) / 3", 2.0 / 3},
      {"CAST(1 AS DOUBLE PRECISION) / 7", 1.0 / 7},
      {"CAST(-10 AS DOUBLE PRECISION) / 3", -10.0 / 3},
      {"CAST(123456789 AS DOUBLE PRECISION) / 1000000007", 123456789.0 / 1000000007},
  };
  int id = 10;
  for (const auto& c : casos) {
    executa(db_, "INSERT INTO DBT_ITEM (ID, PRECO) VALUES (" + std::to_string(++id) + ", " + c.expressao + ")");
    TTIQuery q;
    q.SetDatabase(&db_);
    q.SQL().Add("SELECT PRECO FROM DBT_ITEM WHERE ID = " + std::to_string(id));
    q.Open();
    ASSERT_FALSE(q.Eof()) << c.expressao;
    char esperado[40];
    std::snprintf(esperado, sizeof esperado, "%.17g", c.valor);
    EXPECT_EQ(q.FieldByName("PRECO").AsFloat(), c.valor) << c.expressao << " = " << esperado;
  }
}

TEST_P(BancoTest, ChaveLidaDeUmaLinhaCasaComElaNaAtualizacao) {
  executa(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (7, 'Nota Nº 12 – série «A» ção €')");
  const std::string chave = consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 7");
  EXPECT_EQ(chave, "Nota Nº 12 – série «A» ção €");
  executa(db_, "UPDATE DBT_ITEM SET VALOR = 9 WHERE NOME = " + base::sqlQuote(chave));
  EXPECT_EQ(consulta(db_, "SELECT VALOR FROM DBT_ITEM WHERE ID = 7"), "9");
}

TEST_P(BancoTest, CommitRetainingSobreviveAReconexaoEODesconfirmadoSomeAoDesconectar) {
  enum Fim { nada, confirma, desfaz };
  struct Caso {
    const char* nome;
    Fim fim;  // with retention
    bool transacaoDoERP;  // a TTITransaction with the ERP's roll-back on disconnect
    bool transacaoPadrao;  // a TTITransaction with its own defaults (commit on disconnect)
    const char* esperado;
  };
  const Caso casos[] = {
      {"confirmado com retenção", confirma, false, false, "1"},
      {"desfeito com retenção", desfaz, false, false, "0"},
      {"não confirmado: desfeito ao desconectar", nada, false, false, "0"},
      {"não confirmado, transação do ERP: desfeito", nada, true, false, "0"},
      {"não confirmado, transação com seus padrões: confirmado ao desconectar", nada, false, true, "1"},
      {"desfeito com retenção, transação com seus padrões", desfaz, false, true, "0"},
  };
  int id = 100;
  for (const auto& c : casos) {
    ++id;
    db::TTITransaction t;
    if (c.transacaoDoERP || c.transacaoPadrao) {
      t.SetConnection(&db_);
      if (c.transacaoDoERP) t.Options().DisconnectAction = db::xdRollback;
      db_.SetTransaction(&t);
    }
    TTIQuery q;
    q.SetDatabase(&db_);
    q.SQL().Add("INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'x')");
    q.ExecSQL();
    EXPECT_TRUE(db_.InTransaction()) << c.nome;
    if (c.fim == confirma) db_.CommitRetaining();
    if (c.fim == desfaz) db_.RollbackRetaining();
    EXPECT_TRUE(db_.InTransaction()) << c.nome;
    db_.SetConnected(false);
    db_.SetTransaction(nullptr);
    db_.SetConnected(true);
    EXPECT_EQ(consulta(db_, "SELECT COUNT(*) FROM DBT_ITEM WHERE ID = " + std::to_string(id)), c.esperado)
        << c.nome;
  }
}

TEST_P(BancoTest, InstrucaoQueFalhaDaAsPalavrasDoComponenteEUmaLinhaNoLogSQL) {
  struct Caso {
    const char* nome;
    std::string sql;
  };
  const Caso casos[] = {
      {"sintaxe", "UPDATE DBT_ITEM SET NOME = 'x' WHERE"},
      {"restrição", "INSERT INTO DBT_ITEM (ID, NOME) VALUES (1, 'repetido')"},
  };
  for (const auto& c : casos) {
    std::filesystem::remove_all(home() / "Log");
    TTIQuery q;
    q.SetDatabase(&db_);
    q.SQL().Add(c.sql);
    try {
      q.ExecSQL();
      ADD_FAILURE() << c.nome << ": não falhou";
    } catch (const EDatabaseError& e) {
      const std::string m = e.what();
      EXPECT_FALSE(m.empty()) << c.nome;
      EXPECT_FALSE(e.codigo().empty()) << c.nome;
      EXPECT_EQ(logSQL(), "|" + db::IPLocal() + "|||15/12/26 14:05:09|ExecSQL (" + m + "): " + c.sql + "|\r\n")
          << c.nome;
      // Through Open the same failure gets its prefix, and still one log line.
      std::filesystem::remove_all(home() / "Log");
      q.SQL().Clear();
      q.SQL().Add(c.sql);
      try {
        q.Open();
        ADD_FAILURE() << c.nome << ": Open não falhou";
      } catch (const EDatabaseError& o) {
        EXPECT_EQ(std::string(o.what()), "Erro TIQuery.Open: " + m) << c.nome;
        EXPECT_EQ(linhas(logSQL()), 1u) << c.nome;
      }
    }
    // The connection goes on working after the failure.
    EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "um") << c.nome;
  }

  // A select that fails through Open is not logged.
  std::filesystem::remove_all(home() / "Log");
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("SELECT NADA FROM DBT_ITEM");
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_EQ(logSQL(), "");
  EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "um");
}

TEST_P(BancoTest, ConexaoPerdidaFalhaComUmaLinhaNoLogSQL) {
  const std::string sessao = consulta(db_, GetParam()->sqlMinhaSessao);
  TTIDatabase outro;
  conecta(outro);
  {
    TTIQuery q;
    q.SetDatabase(&outro);
    q.SQL().Add(base_->sqlEncerraSessao(sessao));
    q.Open();
    // Closed before the commit: PostgreSQL 10 keeps a held cursor left with
    // rows by running its query again from the start, and would end the
    // session a second time.
    q.Close();
    outro.CommitRetaining();
  }
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'perdido' WHERE ID = 1");
  try {
    q.ExecSQL();
    ADD_FAILURE() << "não falhou";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(logSQL(), "|" + db::IPLocal() + "|||15/12/26 14:05:09|ExecSQL (" + std::string(e.what()) + "): " +
                            "UPDATE DBT_ITEM SET NOME = 'perdido' WHERE ID = 1|\r\n");
  }
  EXPECT_NO_THROW(db_.SetConnected(false));
}

TEST_P(BancoTest, AberturaRecusadaFalhaComAMensagemDoServidor) {
  // Servers refuse a wrong password; the embedded engine a file that is not there.
  TTIDatabase ruim;
  base_->configura(ruim);
  if (GetParam()->embarcado) ruim.SetDatabaseName(ruim.Database() + ".nao-existe");
  else ruim.SetPassword(base_->senha() + "-errada");

  std::string mensagem;
  try {
    ruim.SetConnected(true);
    ADD_FAILURE() << "abriu";
  } catch (const EDatabaseError& e) {
    mensagem = e.what();
  }
  EXPECT_FALSE(ruim.Connected());
  EXPECT_FALSE(mensagem.empty());
  EXPECT_EQ(logSQL(), "");

  TTIDatabase copia;
  try {
    copia.GetDatabase(&ruim);
    ADD_FAILURE() << "abriu";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao abrir a base \r" + mensagem);
  }

  // A statement on it tries to open it, fails and logs once.
  TTIQuery q;
  q.SetDatabase(&ruim);
  q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'x'");
  try {
    q.ExecSQL();
    ADD_FAILURE() << "executou";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), mensagem);
  }
  EXPECT_EQ(logSQL(), "|" + db::IPLocal() + "|||15/12/26 14:05:09|ExecSQL (" + mensagem +
                          "): UPDATE DBT_ITEM SET NOME = 'x'|\r\n");
}

TEST_P(BancoTest, OpenDecidePelosSeisPrimeirosCaracteres) {
  struct Caso {
    const char* nome;
    std::string sql;
    bool abreConjunto;
    bool falha;
  };
  const Caso casos[] = {
      {"update em minúsculas é executado", "update DBT_ITEM set NOME = 'mudou' where ID = 1", false, false},
      {"branco antes de UPDATE: aberto como consulta", " UPDATE DBT_ITEM SET NOME = 'outro' WHERE ID = 1", false,
       true},
      {"UPDATE mais adiante não conta", "SELECT NOME AS UPDATE_X FROM DBT_ITEM WHERE ID = 1", true, false},
  };
  for (const auto& c : casos) {
    TTIQuery q;
    q.SetDatabase(&db_);
    q.SQL().Add(c.sql);
    if (c.falha) {
      try {
        q.Open();
        ADD_FAILURE() << c.nome;
      } catch (const EDatabaseError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Erro TIQuery.Open: ")) << c.nome << ": " << e.what();
      }
    } else {
      q.Open();
    }
    EXPECT_EQ(q.Active(), c.abreConjunto) << c.nome;
    db_.CommitRetaining();
  }
  EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "mudou");
}

TEST_P(BancoTest, InstrucaoQuePassaDoLimiteECancelada) {
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'limite' WHERE ID = 1");
  q.ExecSQL();
  EXPECT_EQ(q.TempoLimiteEmVigor(), GetParam()->driver == "FB" ? 60000ms : 30000ms);
  q.TempoLimite = false;
  q.SQL().Clear();
  q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'limite' WHERE ID = 1");
  q.ExecSQL();
  EXPECT_EQ(q.TempoLimiteEmVigor(), 0ms);
  db_.CommitRetaining();

  db_.LimitesTempo() = {300ms, 300ms};
  q.TempoLimite = true;
  q.SQL().Clear();
  q.SQL().Add(GetParam()->sqlDemorado);
  const auto inicio = std::chrono::steady_clock::now();
  try {
    q.ExecSQL();
    ADD_FAILURE() << "não foi cancelada";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "ERRO PROVÁVEL DE DEADLOCK :\r\r" + q.SQL().Text());
    EXPECT_EQ(e.codigo(), db::kCodigoTempoLimite);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 20s);
  EXPECT_NE(logSQL().find("|ExecSQL (Timeout expired"), std::string::npos) << logSQL();
  EXPECT_EQ(linhas(logSQL()), 1u);
  // The connection is usable afterwards.
  EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "limite");

  // TryExecSQL repeats a statement that times out three times, one second apart.
  std::filesystem::remove_all(home() / "Log");
  q.SQL().Clear();
  q.SQL().Add(GetParam()->sqlDemorado);
  EXPECT_THROW(q.TryExecSQL(), EDatabaseError);
  EXPECT_EQ(sleeper().pauses(), (std::vector{1000ms, 1000ms, 1000ms}));
  EXPECT_NE(logSQL().find("|TryExecSQL (Tentativa: 4) (Timeout expired"), std::string::npos) << logSQL();
  EXPECT_EQ(linhas(logSQL()), 1u);
}

TEST_P(BancoTest, TryExecSQLFalhaDeSintaxeNaPrimeiraTentativaSemPausa) {
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("UPDAT DBT_ITEM SET NOME = 'x'");
  EXPECT_THROW(q.TryExecSQL(), EDatabaseError);
  EXPECT_TRUE(sleeper().pauses().empty());
  EXPECT_NE(logSQL().find("|TryExecSQL (Tentativa: 1) ("), std::string::npos) << logSQL();
  EXPECT_EQ(linhas(logSQL()), 1u);
}

TEST_P(BancoTest, TryExecSQLRepeteUmDeadlock) {
  if (!GetParam()->deadlockLogo) {
    // A short wait for the locked row: past it, the statement fails with
    // Firebird's "deadlock" error.
    db_.SetConnected(false);
    db_.LimitesTempo().EsperaBloqueio = 1s;
    db_.SetConnected(true);
  }
  TTIDatabase outro;
  conecta(outro);
  const std::string sessaoOutro = consulta(outro, GetParam()->sqlMinhaSessao);
  executa(db_, "UPDATE DBT_ITEM SET NOME = 'inicio' WHERE ID = 1");
  {
    TTIQuery q;
    q.SetDatabase(&outro);
    q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'outro' WHERE ID = 1");
    q.ExecSQL();  // holds row 1, not committed
  }

  std::function<void()> aoPausar;
  std::thread concorrente;
  if (!GetParam()->deadlockLogo) {
    // Firebird finds a real deadlock only after seconds: its lock wait runs
    // out instead, and the other side commits during the pause.
    aoPausar = [&] { outro.CommitRetaining(); };
  } else {
    // PostgreSQL waits: make a real deadlock. This side holds row 2 and waits
    // for row 1; the other side then waits for row 2. The deadlock check of
    // the side that waited first fails this side's statement; during the
    // pause the other side's wait is cancelled and it rolls back.
    {
      TTIQuery q;
      q.SetDatabase(&db_);
      q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'meu2' WHERE ID = 2");
      q.ExecSQL();
    }
    const std::string minhaSessao = consulta(db_, GetParam()->sqlMinhaSessao);
    auto observador = std::make_shared<TTIDatabase>();
    conecta(*observador);
    concorrente = std::thread([&outro, observador, minhaSessao] {
      for (int i = 0; i < 2000; ++i) {
        if (consulta(*observador, "SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND pid = " + minhaSessao) != "0")
          break;
        observador->CommitRetaining();
        std::this_thread::sleep_for(2ms);
      }
      TTIQuery q;
      q.SetDatabase(&outro);
      q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'outro2' WHERE ID = 2");
      try {
        q.ExecSQL();
      } catch (const EDatabaseError&) {
        // cancelled: its roll-back frees row 1
      }
    });
    aoPausar = [&, observador] {
      consulta(*observador, "SELECT pg_cancel_backend(" + sessaoOutro + ")");
      concorrente.join();
    };
  }

  auto pausa = std::make_shared<PausaQueAge>(aoPausar);
  base::Runtime r = base::runtime();
  r.sleeper = pausa;
  {
    base::RuntimeScope escopo(r);
    TTIQuery q;
    q.SetDatabase(&db_);
    q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'meu' WHERE ID = 1");
    q.TryExecSQL();
    db_.CommitRetaining();
  }
  if (concorrente.joinable()) concorrente.join();
  EXPECT_EQ(pausa->pausas, std::vector{1000ms});
  EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "meu");
  EXPECT_EQ(logSQL().find("TryExecSQL"), std::string::npos) << logSQL();
}

TEST_P(BancoTest, LinhaPresaPorOutraTransacaoEsperaAteElaTerminar) {
  const std::string sessao = consulta(db_, GetParam()->sqlMinhaSessao);
  for (const bool confirma : {true, false}) {
    SCOPED_TRACE(confirma ? "the holder commits" : "the holder rolls back");
    const auto inicio = std::chrono::steady_clock::now();
    LinhaPresa presa(*base_, "UPDATE DBT_ITEM SET NOME = 'outro' WHERE ID = 1", confirma, 2500ms, sessao);
    TTIQuery q;
    q.SetDatabase(&db_);
    q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'meu' WHERE ID = 1");
    EXPECT_NO_THROW(q.ExecSQL());
    const auto levou = std::chrono::steady_clock::now() - inicio;
    db_.CommitRetaining();
    presa.termina();
    EXPECT_TRUE(presa.esperaVista());
    EXPECT_GE(levou, 2s);
    EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "meu");
  }
}

TEST_P(BancoTest, LinhaPresaAlemDoLimiteFalhaNoPrazo) {
  const std::string sessao = consulta(db_, GetParam()->sqlMinhaSessao);
  LinhaPresa presa(*base_, "UPDATE DBT_ITEM SET NOME = 'outro' WHERE ID = 1", false, 120s, sessao);
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'meu' WHERE ID = 1");
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);
  const auto levou = std::chrono::steady_clock::now() - inicio;
  presa.termina();
  // About ten seconds of waiting: neither at once nor the statement's whole limit.
  EXPECT_GE(levou, 9s);
  EXPECT_LE(levou, 15s);
  // The connection goes on, and the row is free once the holder let it go.
  executa(db_, "UPDATE DBT_ITEM SET NOME = 'depois' WHERE ID = 1");
  EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), "depois");
}

TEST_P(BancoTest, LinhasSaoLidasAosPoucosEntreAtualizacoesConfirmadas) {
  for (int id = 10; id < 130; ++id)
    executa(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'novo')");
  TTIQuery lista;
  lista.SetDatabase(&db_);
  lista.SQL().Add("SELECT ID FROM DBT_ITEM WHERE ID >= 10 ORDER BY ID");
  lista.Open();
  EXPECT_EQ(lista.RecordCount(), 1);  // fetched as read, not all at once
  int lidas = 0;
  for (; !lista.Eof(); lista.Next()) {
    ++lidas;
    TTIQuery marca;
    marca.SetDatabase(&db_);
    marca.SQL().Add("UPDATE DBT_ITEM SET NOME = 'lido' WHERE ID = " + lista.FieldByName("ID").AsString());
    marca.ExecSQL();
    db_.CommitRetaining();
  }
  EXPECT_EQ(lidas, 120);
  EXPECT_EQ(lista.RecordCount(), 120);
  EXPECT_EQ(consulta(db_, "SELECT COUNT(*) FROM DBT_ITEM WHERE NOME = 'lido'"), "120");
}

// However large the rows, a selection read row by row holds about a
// megabyte of them at a time (drivers::kBytesPorLote), or the one row that
// alone passes it, from its first fetch on: a walk over pending 5 MB
// documents costs one document of memory, not a batch of them. Each row is
// followed by an update and a commit-retaining, as a walk marks its rows.
TEST_P(BancoTest, CadaLeituraTrazNoMaximoUmMegabyteOuALinhaQueOPassa) {
  struct Caso {
    const char* nome;
    int curtas;              // rows of a few bytes first
    int longas;              // then rows of `bytes` bytes of text
    std::size_t bytes;
  };
  const Caso casos[] = {
      {"linhas de 300 KB", 0, 12, 300 * 1024},
      // Short rows first: a batch sized by them must not meet the long ones.
      {"linhas curtas e depois linhas de 300 KB", 300, 8, 300 * 1024},
      // One row alone passes the bound.
      {"linhas de 1,5 MB", 0, 3, 1536 * 1024},
  };
  // A Firebird literal holds at most 32 KB: the text grows by pieces.
  const auto grava = [&](int id, std::size_t bytes) {
    executa(db_, "INSERT INTO DBT_ITEM (ID, NOME, TEXTO) VALUES (" + std::to_string(id) + ", 'longa', '')");
    constexpr std::size_t kPedaco = 30000;
    for (std::size_t feito = 0; feito < bytes; feito += kPedaco) {
      const std::string pedaco(std::min(kPedaco, bytes - feito), static_cast<char>('a' + id % 26));
      executa(db_, "UPDATE DBT_ITEM SET TEXTO = TEXTO || '" + pedaco + "' WHERE ID = " + std::to_string(id));
    }
  };
  for (const auto& c : casos) {
    executa(db_, "DELETE FROM DBT_ITEM WHERE ID >= 10");
    int id = 10;
    for (int i = 0; i < c.curtas; ++i, ++id)
      executa(db_, "INSERT INTO DBT_ITEM (ID, NOME, TEXTO) VALUES (" + std::to_string(id) + ", 'curta', 'x')");
    for (int i = 0; i < c.longas; ++i, ++id) grava(id, c.bytes);

    TTIQuery lista;
    lista.SetDatabase(&db_);
    lista.SQL().Add("SELECT ID, TEXTO FROM DBT_ITEM WHERE ID >= 10 ORDER BY ID");
    lista.Open();
    int lidas = 0;
    for (; !lista.Eof(); lista.Next(), ++lidas) {
      const int esperado = 10 + lidas;
      ASSERT_EQ(lista.FieldByName("ID").AsInteger(), esperado) << c.nome;
      ASSERT_EQ(lista.FieldByName("TEXTO").AsString().size(), lidas < c.curtas ? 1u : c.bytes) << c.nome;
      TTIQuery marca;
      marca.SetDatabase(&db_);
      marca.SQL().Add("UPDATE DBT_ITEM SET NOME = 'lida' WHERE ID = " + std::to_string(esperado));
      marca.ExecSQL();
      db_.CommitRetaining();
    }
    EXPECT_EQ(lidas, c.curtas + c.longas) << c.nome;
    // The row that passes the bound: its text and its ID's few bytes.
    EXPECT_LE(lista.MaiorLoteLido(), db::drivers::kBytesPorLote + c.bytes + 16) << c.nome;
    EXPECT_GE(lista.MaiorLoteLido(), c.bytes) << c.nome << ": the driver counts what it reads";
  }
}

TEST_P(BancoTest, ConsultaAbertaAntesDeUmaFalhaNaoAtrapalhaAsInstrucoesSeguintes) {
  for (int id = 10; id < 70; ++id)
    executa(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'novo')");
  TTIQuery lista;
  lista.SetDatabase(&db_);
  lista.SQL().Add("SELECT ID FROM DBT_ITEM ORDER BY ID");
  lista.Open();
  TTIQuery falha;
  falha.SetDatabase(&db_);
  falha.SQL().Add("INSERT INTO DBT_ITEM (ID) VALUES (1)");
  EXPECT_THROW(falha.ExecSQL(), EDatabaseError);  // on PostgreSQL this rolls the transaction back
  // Reading on may fail (the roll-back took the result with it) but must
  // say so; closing it and going on must work.
  try {
    for (int i = 0; i < 60 && !lista.Eof(); ++i) lista.Next();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("rollback"), std::string::npos) << e.what();
  }
  lista.Close();
  executa(db_, "UPDATE DBT_ITEM SET NOME = 'segue' WHERE ID = 2");
  EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 2"), "segue");
}

TEST_P(BancoTest, ConsultaAbertaLeTodasAsLinhasDepoisDeUmaInstrucaoQueFalha) {
  // More rows than one batch of the PostgreSQL driver, the query opened in a
  // transaction that the failure then rolls back.
  for (int id = 10; id < 130; ++id)
    executa(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'novo')");
  struct Caso {
    const char* nome;
    std::function<void(TTIQuery&)> falha;
    std::string sql;
  };
  const Caso casos[] = {
      {"ExecSQL que viola a chave", [](TTIQuery& q) { q.ExecSQL(); }, "INSERT INTO DBT_ITEM (ID) VALUES (1)"},
      {"Open de uma consulta errada", [](TTIQuery& q) { q.Open(); }, "SELECT NADA FROM DBT_ITEM"},
      {"Open de uma atualização que viola a chave", [](TTIQuery& q) { q.Open(); },
       "UPDATE DBT_ITEM SET ID = 2 WHERE ID = 1"},
      {"TryExecSQL com erro de sintaxe", [](TTIQuery& q) { q.TryExecSQL(); }, "UPDAT DBT_ITEM SET NOME = 'x'"},
  };
  for (const auto& c : casos) {
    TTIQuery lista;
    lista.SetDatabase(&db_);
    lista.SQL().Add("SELECT ID FROM DBT_ITEM WHERE ID >= 10 ORDER BY ID");
    lista.Open();
    ASSERT_FALSE(lista.Eof()) << c.nome;
    lista.Next();
    {
      TTIQuery falha;
      falha.SetDatabase(&db_);
      falha.SQL().Add(c.sql);
      EXPECT_THROW(c.falha(falha), EDatabaseError) << c.nome;
    }
    int lidas = 1;
    try {
      for (; !lista.Eof(); lista.Next()) {
        EXPECT_EQ(lista.FieldByName("ID").AsInteger(), 10 + lidas) << c.nome;
        ++lidas;
      }
    } catch (const EDatabaseError& e) {
      ADD_FAILURE() << c.nome << ": a leitura parou na linha " << lidas << ": " << e.what();
    }
    EXPECT_EQ(lidas, 120) << c.nome;
    db_.CommitRetaining();
  }
  EXPECT_EQ(consulta(db_, "SELECT COUNT(*) FROM DBT_ITEM"), "122");
}

TEST_P(BancoTest, CommitDepoisDeUmaLeituraQueFalhouNaoPerdeATrabalhoEmSilencio) {
  // The 51st row fails while it is read, after the first batch was read.
  for (int id = 10; id < 130; ++id)
    executa(db_, "INSERT INTO DBT_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'novo')");
  {
    TTIQuery q;
    q.SetDatabase(&db_);
    q.SQL().Add("UPDATE DBT_ITEM SET NOME = 'mudou' WHERE ID = 1");
    q.ExecSQL();
  }
  TTIQuery lista;
  lista.SetDatabase(&db_);
  lista.SQL().Add("SELECT ID, 100 / (ID - 60) AS X FROM DBT_ITEM WHERE ID >= 10");
  lista.Open();
  EXPECT_THROW(
      {
        while (!lista.Eof()) lista.Next();
      },
      EDatabaseError);
  lista.Close();

  // The commit either makes the update durable or says that it did not.
  bool commitFalhou = false;
  try {
    db_.CommitRetaining();
  } catch (const EDatabaseError& e) {
    commitFalhou = true;
    EXPECT_FALSE(e.codigo().empty()) << e.what();
  }
  TTIDatabase outro;
  conecta(outro);
  EXPECT_EQ(consulta(outro, "SELECT NOME FROM DBT_ITEM WHERE ID = 1"), commitFalhou ? "um" : "mudou");
  // A read that fails past the first rows leaves the transaction whole on
  // every database (on PostgreSQL the batch goes inside a savepoint).
  EXPECT_FALSE(commitFalhou);
  // The connection goes on working, in a transaction of its own.
  executa(db_, "UPDATE DBT_ITEM SET NOME = 'depois' WHERE ID = 2");
  EXPECT_EQ(consulta(outro, "SELECT NOME FROM DBT_ITEM WHERE ID = 2"), "depois");
}

TEST_P(BancoTest, ExecSQLDeUmaConsultaDescartaAsLinhas) {
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("SELECT ID, NOME FROM DBT_ITEM");
  EXPECT_NO_THROW(q.ExecSQL());
  EXPECT_FALSE(q.Active());
  q.SQL().Clear();
  q.SQL().Add("INSERT INTO DBT_ITEM (ID, NOME) VALUES (50, 'devolvido') RETURNING ID");
  EXPECT_NO_THROW(q.ExecSQL());
  EXPECT_EQ(logSQL(), "");
  EXPECT_EQ(consulta(db_, "SELECT NOME FROM DBT_ITEM WHERE ID = 50"), "devolvido");
}

TEST_P(BancoTest, ResultadoVazioEstaNoFimDesdeOInicio) {
  TTIQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("SELECT ID, NOME FROM DBT_ITEM WHERE ID < 0");
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_TRUE(q.FieldByName("NOME").IsNull());
  EXPECT_THROW(q.FieldByName("NAO_HA"), EDatabaseError);
}

TEST_P(BancoTest, TraducaoGuardadaEInstrucoesRegistradasQuandoLigado) {
  db_.SetGravaLog(true);
  TTIQuery q;
  q.SetDatabase(&db_);
  for (int i = 0; i < 2; ++i) {
    q.SQL().Clear();
    q.SQL().Add("UPDATE DBT_ITEM");
    q.SQL().Add("SET NOME = 'a|b'");
    q.SQL().Add("WHERE ID = 1");
    const std::string original = q.SQL().Text();
    q.ExecSQL();
    EXPECT_EQ(q.SQLOriginal(), original);
    EXPECT_EQ(q.SQLAnterior(), q.SQL().Text());
  }
  const std::string linha = "|" + db::IPLocal() +
                            "|||15/12/26 14:05:09|UPDATE DBT_ITEM SET NOME = 'aßb' WHERE ID = 1|\r\n";
  EXPECT_EQ(logSQL(), linha + linha);
  // Switching off and on again leaves statement logging off.
  db_.SetConnected(false);
  db_.SetConnected(true);
  EXPECT_FALSE(db_.GravaLog());
  EXPECT_NE(db_.DadosGravaLog(), nullptr);
}

std::string nomeDoBackend(const ::testing::TestParamInfo<const Backend*>& i) { return i.param->nome; }

#if defined(NORVA_TESTA_POSTGRES)
INSTANTIATE_TEST_SUITE_P(PostgreSQL, BancoTest, ::testing::Values(&backendPG()), nomeDoBackend);
#endif
#if defined(NORVA_TESTA_FIREBIRD)
INSTANTIATE_TEST_SUITE_P(Firebird, BancoTest, ::testing::Values(&backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);
#endif

}  // namespace
}  // namespace norva::testing
