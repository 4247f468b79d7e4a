// What the layer (TTIQuery on TTIDatabase) costs next to the bare client
// library (libpq, the Firebird ISC API) running the same statement on the
// same server, both inside an open transaction. For every operation the two
// sides take turns run by run, so that a busy machine slows both alike; the
// table shows each side's median time per operation over the rounds, the
// median of the rounds' ratios, and each side's own CPU time. Run with the
// servers of scripts/test:
//   source scripts/servers.d/postgres.sh; source scripts/servers.d/firebird.sh
//   build/bench/db/db_bench [rounds] [PG|FB]
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "db/drivers/Driver.h"

#include <ibase.h>
#include <libpq-fe.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using norva::db::TTIDatabase;
using norva::db::TTIQuery;
using Relogio = std::chrono::steady_clock;

std::string env(const char* nome) {
  const char* v = std::getenv(nome);
  if (v == nullptr) throw std::runtime_error(std::string(nome) + " ausente: suba os servidores de scripts/test");
  return v;
}

// Keeps a value from being optimised away.
volatile long gSumidouro = 0;
void consome(const std::string& s, long v) { gSumidouro = gSumidouro + static_cast<long>(s.size()) + v; }

const std::string kTabela = "norva_bench_" + std::to_string(::getpid());
constexpr int kMuitas = 10000;
// The pass's mark of an accepted upload: one row found by its key, changed.
// Each side changes a row of its own (the two transactions must not wait on
// each other's lock), and both commit between rounds, untimed, so that the
// row versions an open transaction keeps stay as few as in a pass.
std::string updateDaLinha(int id) {
  return "UPDATE " + kTabela + " SET NOME = 'Enviada', V = V + 1 WHERE ID = " + std::to_string(id);
}
const std::string kUpdateCamada = updateDaLinha(2);
const std::string kUpdateBruto = updateDaLinha(3);
const std::string kSelectUma = "SELECT ID, NOME, V FROM " + kTabela + " WHERE ID = 1";
const std::string kSelectMuitas = "SELECT ID, NOME, V FROM " + kTabela + " WHERE ID > 1";

void executaNaCamada(TTIDatabase& db, const std::string& sql) {
  TTIQuery q;
  q.SetDatabase(&db);
  q.SQL().Add(sql);
  q.ExecSQL();
  db.CommitRetaining();
}

// Reads every row of `sql` through the layer as a pass does; answers the count.
int leNaCamada(TTIQuery& q, const std::string& sql) {
  q.SQL().Clear();
  q.SQL().Add(sql);
  q.Open();
  auto& nome = q.FieldByName("NOME");
  auto& v = q.FieldByName("V");
  int n = 0;
  for (; !q.Eof(); q.Next(), ++n) consome(nome.AsString(), v.AsInteger());
  q.Close();
  return n;
}

void execNaCamada(TTIQuery& q, const std::string& sql) {
  q.SQL().Clear();
  q.SQL().Add(sql);
  q.ExecSQL();
}

// ---- PostgreSQL ----

struct FechaPG {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};

struct Pg {
  TTIDatabase db;
  std::unique_ptr<PGconn, FechaPG> bruto;
  int cursores = 0;  // declared by selectPorCursor

  Pg() {
    db.SetDriverName("PG");
    db.SetDatabaseName(env("NORVA_TEST_PG_HOST") + ":" + env("NORVA_TEST_PG_DATABASE"));
    db.SetUser(env("NORVA_TEST_PG_USER"));
    db.SetPassword(env("NORVA_TEST_PG_PASSWORD"));
    db.SetPort(std::stoi(env("NORVA_TEST_PG_PORT")));
    db.SetConnected(true);
    executaNaCamada(db, "CREATE TABLE " + kTabela + " (ID INTEGER PRIMARY KEY, NOME VARCHAR(60), V INTEGER)");
    executaNaCamada(db, "INSERT INTO " + kTabela + " VALUES (1, 'Primeira linha', 0)");
    const std::string dsn = "host=" + env("NORVA_TEST_PG_HOST") + " port=" + env("NORVA_TEST_PG_PORT") +
                            " dbname=" + env("NORVA_TEST_PG_DATABASE") + " user=" + env("NORVA_TEST_PG_USER") +
                            " password=" + env("NORVA_TEST_PG_PASSWORD") + " client_encoding=UTF8";
    bruto.reset(PQconnectdb(dsn.c_str()));
    if (PQstatus(bruto.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(bruto.get()));
    comando("INSERT INTO " + kTabela + " SELECT g, 'Linha de número ' || g, g FROM generate_series(2, " +
            std::to_string(kMuitas + 1) + ") g");
    comando("ANALYZE " + kTabela);
    comando("BEGIN");
  }
  ~Pg() {
    try {
      comando("ROLLBACK");
      bruto.reset();
      db.Rollback();
      executaNaCamada(db, "DROP TABLE " + kTabela);
    } catch (...) {
    }
  }
  void comando(const std::string& sql) {
    PGresult* r = PQexec(bruto.get(), sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string m = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(sql + ": " + m);
  }
  // Answers the rows changed.
  int atualiza(const std::string& sql) {
    PGresult* r = PQexec(bruto.get(), sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const int n = std::atoi(PQcmdTuples(r));
    const std::string m = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(sql + ": " + m);
    return n;
  }
  int select(const std::string& sql) {
    PGresult* r = PQexec(bruto.get(), sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      const std::string m = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(m);
    }
    const int n = PQntuples(r);
    for (int i = 0; i < n; ++i) consome(PQgetvalue(r, i, 1), std::strtol(PQgetvalue(r, i, 2), nullptr, 10));
    PQclear(r);
    return n;
  }
  // The messages the layer sends for a lone change, through bare libpq: one
  // extended-protocol query in a pipeline of its own. Its floor.
  int atualizaComoACamada(const std::string& sql) {
    PGconn* c = bruto.get();
    PQenterPipelineMode(c);
    PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    PQpipelineSync(c);
    PGresult* r = PQgetResult(c);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const int n = std::atoi(PQcmdTuples(r));
    const std::string m = PQresultErrorMessage(r);
    PQclear(r);
    while (PGresult* fim = PQgetResult(c)) PQclear(fim);
    PQclear(PQgetResult(c));  // the sync's
    PQexitPipelineMode(c);
    if (!ok) throw std::runtime_error(sql + ": " + m);
    return n;
  }
  // The messages the layer sends for a select whose rows fit in the first
  // batch, through bare libpq: the cursor's declaration and first batch in
  // one pipeline, the closes of 32 such selects going as one CLOSE ALL with
  // the next. The floor for any layer that reads rows as they come.
  int selectPorCursor(const std::string& sql) {
    PGconn* c = bruto.get();
    const std::string nome = "bench_c" + std::to_string(++cursores);
    std::vector<std::string> instrucoes;
    if (cursores % 32 == 0) instrucoes.push_back("CLOSE ALL");
    instrucoes.push_back("DECLARE " + nome + " NO SCROLL CURSOR WITH HOLD FOR " + sql + "\n");
    instrucoes.push_back("FETCH FORWARD 50 FROM " + nome);
    PQenterPipelineMode(c);
    for (const auto& i : instrucoes) PQsendQueryParams(c, i.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    PQpipelineSync(c);
    PGresult* linhas = nullptr;
    for (std::size_t i = 0; i < instrucoes.size(); ++i) {
      PGresult* r = PQgetResult(c);
      if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        throw std::runtime_error(PQresultErrorMessage(r));
      if (i + 1 == instrucoes.size()) linhas = r;
      else PQclear(r);
      while (PGresult* fim = PQgetResult(c)) PQclear(fim);
    }
    PQclear(PQgetResult(c));  // the sync's
    PQexitPipelineMode(c);
    const int n = PQntuples(linhas);
    for (int i = 0; i < n; ++i)
      consome(PQgetvalue(linhas, i, 1), std::strtol(PQgetvalue(linhas, i, 2), nullptr, 10));
    PQclear(linhas);
    return n;
  }
};

// ---- Firebird (server, over TCP) ----

struct Fb {
  TTIDatabase db;
  std::string caminho;
  std::string endereco;
  isc_db_handle bruto = 0;
  isc_tr_handle tr = 0;
  ISC_STATUS st[ISC_STATUS_LENGTH] = {};

  Fb() {
    caminho = env("NORVA_TEST_FB_DIR") + "/" + kTabela + ".fdb";
    // The server's port in the host part ("host/port:path"), as TI.ini names it.
    endereco = env("NORVA_TEST_FB_HOST") + "/" + env("NORVA_TEST_FB_PORT") + ":" + caminho;
    norva::db::drivers::criaBaseFirebird(endereco, env("NORVA_TEST_FB_USER"), env("NORVA_TEST_FB_PASSWORD"));
    db.SetDriverName("FB");
    db.SetDatabaseName(endereco);
    db.SetUser(env("NORVA_TEST_FB_USER"));
    db.SetPassword(env("NORVA_TEST_FB_PASSWORD"));
    db.SetConnected(true);
    executaNaCamada(db, "CREATE TABLE " + kTabela + " (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), V INTEGER)");
    executaNaCamada(db, "INSERT INTO " + kTabela + " VALUES (1, 'Primeira linha', 0)");

    std::string dpb = {isc_dpb_version1};
    const auto poe = [&](char item, const std::string& v) {
      dpb += item;
      dpb += static_cast<char>(v.size());
      dpb += v;
    };
    poe(isc_dpb_user_name, env("NORVA_TEST_FB_USER"));
    poe(isc_dpb_password, env("NORVA_TEST_FB_PASSWORD"));
    if (isc_attach_database(st, 0, endereco.c_str(), &bruto, static_cast<short>(dpb.size()), dpb.data()))
      throw std::runtime_error("attach");
    char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    if (isc_start_transaction(st, &tr, 1, &bruto, static_cast<unsigned short>(sizeof tpb), tpb))
      throw std::runtime_error("start");
    const std::string carga = "EXECUTE BLOCK AS DECLARE I INTEGER = 2; BEGIN WHILE (I <= " +
                              std::to_string(kMuitas + 1) + ") DO BEGIN INSERT INTO " + kTabela +
                              " VALUES (:I, 'Linha de número ' || :I, :I); I = I + 1; END END";
    if (isc_dsql_execute_immediate(st, &bruto, &tr, 0, carga.c_str(), 3, nullptr) ||
        isc_commit_retaining(st, &tr))
      throw std::runtime_error("carga");
  }
  ~Fb() {
    isc_rollback_transaction(st, &tr);
    isc_detach_database(st, &bruto);
    try {
      db.SetConnected(false);
      norva::db::drivers::apagaBaseFirebird(endereco, env("NORVA_TEST_FB_USER"), env("NORVA_TEST_FB_PASSWORD"));
    } catch (...) {
    }
  }
  void update() {
    if (isc_dsql_execute_immediate(st, &bruto, &tr, 0, kUpdateBruto.c_str(), 3, nullptr))
      throw std::runtime_error("update");
  }
  int select(const std::string& sql) {
    isc_stmt_handle h = 0;
    if (isc_dsql_allocate_statement(st, &bruto, &h)) throw std::runtime_error("allocate");
    auto da = std::make_unique<char[]>(XSQLDA_LENGTH(3));
    auto* x = reinterpret_cast<XSQLDA*>(da.get());
    x->version = SQLDA_VERSION1;
    x->sqln = 3;
    if (isc_dsql_prepare(st, &tr, &h, 0, sql.c_str(), 3, x)) throw std::runtime_error("prepare");
    char buf[3][256];
    short nulos[3];
    for (int i = 0; i < 3; ++i) {
      x->sqlvar[i].sqldata = buf[i];
      x->sqlvar[i].sqlind = &nulos[i];
    }
    if (isc_dsql_execute(st, &tr, &h, 3, nullptr)) throw std::runtime_error("execute");
    int n = 0;
    while (isc_dsql_fetch(st, &h, 3, x) == 0) {
      short tamanho = 0;
      std::memcpy(&tamanho, buf[1], sizeof tamanho);
      ISC_LONG v = 0;
      std::memcpy(&v, buf[2], sizeof v);
      consome(std::string(buf[1] + 2, static_cast<std::size_t>(tamanho)), v);
      ++n;
    }
    isc_dsql_free_statement(st, &h, DSQL_drop);
    return n;
  }
};

// ---- measuring ----

struct Operacao {
  std::string nome;
  int vezes;  // per round and side
  std::function<void()> camada;
  std::function<void()> bruto;
  std::function<void()> entreRodadas = [] {};  // not timed
};

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Tempo {
  double parede = 0;  // microseconds, by the clock on the wall
  double cpu = 0;     // ...of this process's CPU (the server's is not counted)
};

double cpuDoProcesso() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Adds one run of `f` to `soma`.
void cronometra(const std::function<void()>& f, Tempo& soma) {
  const auto inicio = Relogio::now();
  const double cpu = cpuDoProcesso();
  f();
  soma.cpu += cpuDoProcesso() - cpu;
  soma.parede += std::chrono::duration<double, std::micro>(Relogio::now() - inicio).count();
}

void mede(const Operacao& op, int rodadas) {
  // A warm-up of both sides, not counted.
  Tempo nada;
  for (int i = 0; i < std::max(1, op.vezes / 10); ++i) {
    cronometra(op.bruto, nada);
    cronometra(op.camada, nada);
  }
  op.entreRodadas();
  std::vector<double> camada, bruto, razoes, cpuCamada, cpuBruto;
  for (int r = 0; r < rodadas; ++r) {
    // The sides take turns run by run, each going first every other run, so
    // that a machine that slows down for a moment slows both alike.
    Tempo c, b;
    for (int i = 0; i < op.vezes; ++i) {
      if ((r + i) % 2 == 0) {
        cronometra(op.bruto, b);
        cronometra(op.camada, c);
      } else {
        cronometra(op.camada, c);
        cronometra(op.bruto, b);
      }
    }
    camada.push_back(c.parede / op.vezes);
    bruto.push_back(b.parede / op.vezes);
    razoes.push_back(c.parede / b.parede);
    cpuCamada.push_back(c.cpu / op.vezes);
    cpuBruto.push_back(b.cpu / op.vezes);
    op.entreRodadas();
  }
  std::printf("%-34s %12.1f %12.1f %8.3f  [%.3f .. %.3f] %10.1f %10.1f\n", op.nome.c_str(), mediana(camada),
              mediana(bruto), mediana(razoes), *std::min_element(razoes.begin(), razoes.end()),
              *std::max_element(razoes.begin(), razoes.end()), mediana(cpuCamada), mediana(cpuBruto));
  std::fflush(stdout);
}

void exige(bool condicao, const char* oque) {
  if (!condicao) throw std::runtime_error(oque);
}

}  // namespace

int main(int argc, char** argv) try {
  const int rodadas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const std::string so = argc > 2 ? argv[2] : "";
  std::printf("%d rounds; per side, the median time of one operation (us); ratio = layer / bare client,\n"
              "median of the rounds' ratios [lowest .. highest]; then each side's own CPU time (us, the\n"
              "server's not counted)\n\n",
              rodadas);
  std::printf("%-34s %12s %12s %8s  %-16s %10s %10s\n", "operation", "layer us", "bare us", "ratio", "", "layer cpu",
              "bare cpu");

  if (so.empty() || so == "PG") {
    Pg pg;
    TTIQuery q;
    q.SetDatabase(&pg.db);
    exige(leNaCamada(q, kSelectMuitas) == kMuitas && pg.select(kSelectMuitas) == kMuitas, "linhas PG");
    mede({"PG select, one row", 200, [&] { leNaCamada(q, kSelectUma); }, [&] { pg.select(kSelectUma); }}, rodadas);
    exige(pg.selectPorCursor(kSelectUma) == 1, "cursor PG");
    mede({"  bare, as a cursor (the floor)", 200, [&] { pg.selectPorCursor(kSelectUma); },
          [&] { pg.select(kSelectUma); }},
         rodadas);
    mede({"PG select, one row / the floor", 200, [&] { leNaCamada(q, kSelectUma); },
          [&] { pg.selectPorCursor(kSelectUma); }},
         rodadas);
    mede({"PG select, 10,000 rows", 4, [&] { leNaCamada(q, kSelectMuitas); }, [&] { pg.select(kSelectMuitas); }},
         rodadas);
    exige(pg.atualiza(kUpdateBruto) == 1, "update PG");
    mede({"PG update, one row", 200, [&] { execNaCamada(q, kUpdateCamada); }, [&] { pg.atualiza(kUpdateBruto); },
          [&] {
            pg.db.CommitRetaining();
            pg.comando("COMMIT");
            pg.comando("BEGIN");
          }},
         rodadas);
    exige(pg.atualizaComoACamada(kUpdateBruto) == 1, "update PG como a camada");
    mede({"  bare, extended protocol (floor)", 200, [&] { pg.atualizaComoACamada(kUpdateBruto); },
          [&] { pg.atualiza(kUpdateBruto); },
          [&] {
            pg.comando("COMMIT");
            pg.comando("BEGIN");
          }},
         rodadas);
    mede({"PG update, one row / the floor", 200, [&] { execNaCamada(q, kUpdateCamada); },
          [&] { pg.atualizaComoACamada(kUpdateBruto); },
          [&] {
            pg.db.CommitRetaining();
            pg.comando("COMMIT");
            pg.comando("BEGIN");
          }},
         rodadas);
    // The one-row select once more, each round of the layer ending in a
    // roll-back of the transaction its cursors were declared in: what a
    // roll-back leaves behind must not slow the selects after it.
    mede({"PG select, one row, after rollback", 200,
          [&] {
            static int n = 0;
            leNaCamada(q, kSelectUma);
            if (++n % 200 == 0) pg.db.RollbackRetaining();
          },
          [&] { pg.select(kSelectUma); }},
         rodadas);
  }
  if (so.empty() || so == "FB") {
    Fb fb;
    TTIQuery q;
    q.SetDatabase(&fb.db);
    exige(leNaCamada(q, kSelectMuitas) == kMuitas && fb.select(kSelectMuitas) == kMuitas, "linhas FB");
    mede({"FB select, one row", 100, [&] { leNaCamada(q, kSelectUma); }, [&] { fb.select(kSelectUma); }}, rodadas);
    mede({"FB select, 10,000 rows", 2, [&] { leNaCamada(q, kSelectMuitas); }, [&] { fb.select(kSelectMuitas); }},
         rodadas);
    mede({"FB update, one row", 100, [&] { execNaCamada(q, kUpdateCamada); }, [&] { fb.update(); },
          [&] {
            fb.db.CommitRetaining();
            if (isc_commit_retaining(fb.st, &fb.tr)) throw std::runtime_error("commit");
          }},
         rodadas);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "db_bench: %s\n", e.what());
  return 1;
}
