// Per round trip: the layer (TTIQuery on TTIDatabase) next to the bare client
// library, for the same statements on the same server, both inside an open
// transaction. Run with the servers of scripts/test:
//   source scripts/servers.d/postgres.sh; source scripts/servers.d/firebird.sh
//   build/bench/db/db_bench
// PG_Camada_Select_AposRollback shows each of its repetitions: compare them.
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "db/drivers/Driver.h"

#include <benchmark/benchmark.h>
#include <ibase.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using norva::db::TTIDatabase;
using norva::db::TTIQuery;

std::string env(const char* nome) {
  const char* v = std::getenv(nome);
  if (v == nullptr) throw std::runtime_error(std::string(nome) + " ausente: suba os servidores de scripts/test");
  return v;
}

const std::string kTabela = "norva_bench_" + std::to_string(::getpid());
// An update that finds no row: every run costs the same (no row versions pile up).
const std::string kUpdate = "UPDATE " + kTabela + " SET V = V + 1 WHERE ID = 0";
const std::string kSelect = "SELECT ID, NOME, V FROM " + kTabela + " WHERE ID = 1";

void executaNaCamada(TTIDatabase& db, const std::string& sql) {
  TTIQuery q;
  q.SetDatabase(&db);
  q.SQL().Add(sql);
  q.ExecSQL();
  db.CommitRetaining();
}

// ---- PostgreSQL ----

struct Pg {
  TTIDatabase db;
  PGconn* bruto = nullptr;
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
    bruto = PQconnectdb(dsn.c_str());
    if (PQstatus(bruto) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(bruto));
    PQclear(PQexec(bruto, "BEGIN"));
  }
  ~Pg() {
    PQclear(PQexec(bruto, "ROLLBACK"));
    PQfinish(bruto);
    try {
      executaNaCamada(db, "DROP TABLE " + kTabela);
    } catch (...) {
    }
  }
  static Pg& instancia() {
    static Pg pg;
    return pg;
  }
};

void PG_Bruto_Update(benchmark::State& s) {
  auto& pg = Pg::instancia();
  for (auto _ : s) {
    PGresult* r = PQexec(pg.bruto, kUpdate.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) s.SkipWithError(PQresultErrorMessage(r));
    PQclear(r);
  }
  // Free the row for the other side.
  PQclear(PQexec(pg.bruto, "ROLLBACK"));
  PQclear(PQexec(pg.bruto, "BEGIN"));
}

void PG_Camada_Update(benchmark::State& s) {
  auto& pg = Pg::instancia();
  TTIQuery q;
  q.SetDatabase(&pg.db);
  for (auto _ : s) {
    q.SQL().Clear();
    q.SQL().Add(kUpdate);
    q.ExecSQL();
  }
  pg.db.RollbackRetaining();
}

void PG_Bruto_Select(benchmark::State& s) {
  auto& pg = Pg::instancia();
  for (auto _ : s) {
    PGresult* r = PQexec(pg.bruto, kSelect.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) s.SkipWithError(PQresultErrorMessage(r));
    std::string nome = PQgetvalue(r, 0, 1);
    long v = std::strtol(PQgetvalue(r, 0, 2), nullptr, 10);
    benchmark::DoNotOptimize(nome);
    benchmark::DoNotOptimize(v);
    PQclear(r);
  }
}

void PG_Camada_Select(benchmark::State& s) {
  auto& pg = Pg::instancia();
  TTIQuery q;
  q.SetDatabase(&pg.db);
  for (auto _ : s) {
    q.SQL().Clear();
    q.SQL().Add(kSelect);
    q.Open();
    std::string nome = q.FieldByName("NOME").AsString();
    auto v = q.FieldByName("V").AsInteger();
    benchmark::DoNotOptimize(nome);
    benchmark::DoNotOptimize(v);
    q.Close();
  }
}

// The same select, each repetition ending with a roll-back of the
// transaction its cursors were declared in. Every repetition must cost what
// the first did: what a roll-back leaves behind must not slow later selects.
void PG_Camada_Select_AposRollback(benchmark::State& s) {
  auto& pg = Pg::instancia();
  TTIQuery q;
  q.SetDatabase(&pg.db);
  for (auto _ : s) {
    q.SQL().Clear();
    q.SQL().Add(kSelect);
    q.Open();
    std::string nome = q.FieldByName("NOME").AsString();
    benchmark::DoNotOptimize(nome);
    q.Close();
  }
  pg.db.RollbackRetaining();
}

// ---- Firebird (server, over TCP) ----

struct Fb {
  TTIDatabase db;
  std::string caminho;
  isc_db_handle bruto = 0;
  isc_tr_handle tr = 0;
  ISC_STATUS st[ISC_STATUS_LENGTH] = {};
  Fb() {
    caminho = env("NORVA_TEST_FB_DIR") + "/" + kTabela + ".fdb";
    const std::string endereco = env("NORVA_TEST_FB_HOST") + ":" + caminho;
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
  }
  ~Fb() {
    isc_rollback_transaction(st, &tr);
    isc_detach_database(st, &bruto);
    db.SetConnected(false);
    try {
      norva::db::drivers::apagaBaseFirebird(env("NORVA_TEST_FB_HOST") + ":" + caminho, env("NORVA_TEST_FB_USER"),
                                            env("NORVA_TEST_FB_PASSWORD"));
    } catch (...) {
    }
  }
  static Fb& instancia() {
    static Fb fb;
    return fb;
  }
};

void FB_Bruto_Update(benchmark::State& s) {
  auto& fb = Fb::instancia();
  for (auto _ : s) {
    if (isc_dsql_execute_immediate(fb.st, &fb.bruto, &fb.tr, 0, kUpdate.c_str(), 3, nullptr))
      s.SkipWithError("update");
  }
  isc_rollback_retaining(fb.st, &fb.tr);
}

void FB_Camada_Update(benchmark::State& s) {
  auto& fb = Fb::instancia();
  TTIQuery q;
  q.SetDatabase(&fb.db);
  for (auto _ : s) {
    q.SQL().Clear();
    q.SQL().Add(kUpdate);
    q.ExecSQL();
  }
  fb.db.RollbackRetaining();
}

void FB_Bruto_Select(benchmark::State& s) {
  auto& fb = Fb::instancia();
  for (auto _ : s) {
    isc_stmt_handle h = 0;
    isc_dsql_allocate_statement(fb.st, &fb.bruto, &h);
    auto da = std::make_unique<char[]>(XSQLDA_LENGTH(3));
    auto* x = reinterpret_cast<XSQLDA*>(da.get());
    x->version = SQLDA_VERSION1;
    x->sqln = 3;
    if (isc_dsql_prepare(fb.st, &fb.tr, &h, 0, kSelect.c_str(), 3, x)) s.SkipWithError("prepare");
    char buf[3][80];
    short nulos[3];
    for (int i = 0; i < 3; ++i) {
      x->sqlvar[i].sqldata = buf[i];
      x->sqlvar[i].sqlind = &nulos[i];
    }
    if (isc_dsql_execute(fb.st, &fb.tr, &h, 3, nullptr)) s.SkipWithError("execute");
    while (isc_dsql_fetch(fb.st, &h, 3, x) == 0) {
      short n = 0;
      std::memcpy(&n, buf[1], sizeof n);
      std::string nome(buf[1] + 2, static_cast<std::size_t>(n));
      ISC_LONG v = 0;
      std::memcpy(&v, buf[2], sizeof v);
      benchmark::DoNotOptimize(nome);
      benchmark::DoNotOptimize(v);
    }
    isc_dsql_free_statement(fb.st, &h, DSQL_drop);
  }
}

void FB_Camada_Select(benchmark::State& s) {
  auto& fb = Fb::instancia();
  TTIQuery q;
  q.SetDatabase(&fb.db);
  for (auto _ : s) {
    q.SQL().Clear();
    q.SQL().Add(kSelect);
    q.Open();
    std::string nome = q.FieldByName("NOME").AsString();
    auto v = q.FieldByName("V").AsInteger();
    benchmark::DoNotOptimize(nome);
    benchmark::DoNotOptimize(v);
    q.Close();
  }
}

BENCHMARK(PG_Bruto_Update)->UseRealTime();
BENCHMARK(PG_Camada_Update)->UseRealTime();
BENCHMARK(PG_Bruto_Select)->UseRealTime();
BENCHMARK(PG_Camada_Select)->UseRealTime();
BENCHMARK(PG_Camada_Select_AposRollback)->UseRealTime()->Iterations(20000)->Repetitions(5);
BENCHMARK(FB_Bruto_Update)->UseRealTime();
BENCHMARK(FB_Camada_Update)->UseRealTime();
BENCHMARK(FB_Bruto_Select)->UseRealTime();
BENCHMARK(FB_Camada_Select)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
