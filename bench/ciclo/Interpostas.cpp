// The client-library functions this program stands in front of. Each passes
// its call on, unchanged, to the library's own definition (found with
// dlsym(RTLD_NEXT)); while a Captura lives it records the connections and
// selections, and while a Perfil lives it times the call. The layer's drivers,
// linked into this program, reach these definitions first.
#include "bench/ciclo/Captura.h"
#include "bench/ciclo/Perfil.h"
#include "bench/ciclo/Trocas.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <ibase.h>
#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace norva::bench {
namespace {

template <typename F>
F original(const char* nome) {
  // RTLD_NEXT skips this program and returns the next definition of the name in load order, the
  // client library's own; a missing one throws std::runtime_error naming the function.
  void* f = ::dlsym(RTLD_NEXT, nome);
  if (f == nullptr) throw std::runtime_error(std::string("interposta: ") + nome + " não encontrada");
  return reinterpret_cast<F>(f);
}

using Relogio = std::chrono::steady_clock;

// Elapsed milliseconds, as a fraction, from t0 to now on the steady clock, which never goes
// backwards.
double msDesde(Relogio::time_point t0) {
  return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

// Runs `chamada`, timed under the shape `forma()` while a profile runs.
template <typename Forma, typename Chamada>
auto mede(Forma forma, Chamada chamada) {
  // With no profile running, the call goes straight through and forma is never evaluated, so its
  // label string is never built.
  if (!perfilAtivo()) return chamada();
  const auto t0 = Relogio::now();
  auto r = chamada();
  perfilSoma(forma(), msDesde(t0));
  return r;
}

// A PostgreSQL message runs from its sending to its last result, and a
// connection from its start to its last poll; the layer has one at a time.
struct EmCurso {
  std::string forma;
  Relogio::time_point t0;
};
std::mutex guardaPG;
// Keyed by connection: a second iniciaPG on the same connection replaces the pending entry and
// restarts its clock, so only the latest message is timed.
std::map<const PGconn*, EmCurso> emCursoPG;

void iniciaPG(const PGconn* c, std::string forma) {
  std::lock_guard lock(guardaPG);
  emCursoPG[c] = {std::move(forma), Relogio::now()};
}

void terminaPG(const PGconn* c) {
  std::lock_guard lock(guardaPG);
  const auto i = emCursoPG.find(c);
  // A connection with nothing pending adds no time, for instance one whose message was sent before
  // the profile began.
  if (i == emCursoPG.end()) return;
  perfilSoma(i->second.forma, msDesde(i->second.t0));
  emCursoPG.erase(i);
}

// The statement of each prepared Firebird handle, for its executions and fetches.
std::mutex guardaFB;
// Keyed by the handle's value as it stands when prepare is called; execute and fetch look the
// label up by the same value.
std::map<isc_stmt_handle, std::string> formaFB;

std::string formaDoComando(const isc_stmt_handle* st) {
  std::lock_guard lock(guardaFB);
  const auto i = formaFB.find(*st);
  // A handle prepared while no profile ran has no entry and is reported under "?".
  return i == formaFB.end() ? std::string("?") : i->second;
}

std::string texto(const ISC_SCHAR* sql, unsigned short tam) {
  // A length of 0 means the text is null-terminated, as in the Firebird API.
  return tam == 0 ? std::string(sql) : std::string(sql, tam);
}

}  // namespace
}  // namespace norva::bench

using namespace norva::bench;

// ---- PostgreSQL ----

extern "C" PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  using F = PGconn* (*)(const char* const*, const char* const*, int);
  // Looked up once, on the first call, and kept for every later call.
  static const F f = original<F>("PQconnectStartParams");
  if (capturaAtiva()) {
    ConexaoCapturada c;
    // The arrays end at a null keyword; a null value is recorded as an empty string so the pair
    // can still be stored.
    for (int i = 0; keywords[i] != nullptr; ++i) c.parametrosPG.emplace_back(keywords[i], values[i] ? values[i] : "");
    capturaConexao(std::move(c));
  }
  PGconn* conn = f(keywords, values, expand_dbname);
  // Timing starts once the connection object exists and ends in PQconnectPoll.
  if (perfilAtivo()) iniciaPG(conn, "conexão PostgreSQL");
  return conn;
}

extern "C" PostgresPollingStatusType PQconnectPoll(PGconn* conn) {
  using F = PostgresPollingStatusType (*)(PGconn*);
  static const F f = original<F>("PQconnectPoll");
  const PostgresPollingStatusType r = f(conn);
  // Only the two final poll results close the timing; intermediate states such as reading or
  // writing leave it running.
  if (perfilAtivo() && (r == PGRES_POLLING_OK || r == PGRES_POLLING_FAILED)) terminaPG(conn);
  return r;
}

extern "C" void PQfinish(PGconn* conn) {
  using F = void (*)(PGconn*);
  static const F f = original<F>("PQfinish");
  mede([] { return std::string("desconexão PostgreSQL"); },
       [&] {
         f(conn);
         // mede needs a value to return, so the void call is followed by a 0 that this wrapper
         // then drops.
         return 0;
       });
}

extern "C" int PQsendQuery(PGconn* conn, const char* query) {
  using F = int (*)(PGconn*, const char*);
  static const F f = original<F>("PQsendQuery");
  // The capture gets the statement unwrapped from the layer's message, so what is replayed is the
  // bare statement rather than the cursor declaration around it.
  if (capturaAtiva()) capturaInstrucao(instrucaoDaMensagemPG(query));
  // The clock starts before the message is sent and stops when PQgetResult returns null for this
  // connection.
  if (perfilAtivo()) iniciaPG(conn, formaDe(instrucaoDaMensagemPG(query)));
  return f(conn, query);
}

// The layer sends its statements this way (in pipeline mode, without
// parameters): the same capture as for PQsendQuery.
extern "C" int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                                 const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                                 int resultFormat) {
  using F = int (*)(PGconn*, const char*, int, const Oid*, const char* const*, const int*, const int*, int);
  static const F f = original<F>("PQsendQueryParams");
  if (capturaAtiva()) capturaInstrucao(instrucaoDaMensagemPG(command));
  if (perfilAtivo()) iniciaPG(conn, formaDe(instrucaoDaMensagemPG(command)));
  return f(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

extern "C" PGresult* PQgetResult(PGconn* conn) {
  using F = PGresult* (*)(PGconn*);
  static const F f = original<F>("PQgetResult");
  PGresult* r = f(conn);
  // A null result means the message has no more results, so the time since its sending is added
  // here.
  if (r == nullptr && perfilAtivo()) terminaPG(conn);
  return r;
}

// ---- Firebird ----

extern "C" ISC_STATUS isc_attach_database(ISC_STATUS* status, short nomeTam, const ISC_SCHAR* nome, isc_db_handle* db,
                                          short dpbTam, const ISC_SCHAR* dpb) {
  using F = ISC_STATUS (*)(ISC_STATUS*, short, const ISC_SCHAR*, isc_db_handle*, short, const ISC_SCHAR*);
  static const F f = original<F>("isc_attach_database");
  if (capturaAtiva()) {
    ConexaoCapturada c;
    // A name length of 0 means a null-terminated name; either way the address is stored whole, and
    // the connection is captured even if the attach then fails.
    c.enderecoFB = nomeTam == 0 ? std::string(nome) : std::string(nome, static_cast<std::size_t>(nomeTam));
    // The parameter block is binary, so it is copied by its length rather than as a string.
    c.dpbFB.assign(dpb, static_cast<std::size_t>(dpbTam));
    capturaConexao(std::move(c));
  }
  return mede([] { return std::string("conexão Firebird"); },
              [&] { return f(status, nomeTam, nome, db, dpbTam, dpb); });
}

extern "C" ISC_STATUS isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*);
  static const F f = original<F>("isc_detach_database");
  return mede([] { return std::string("desconexão Firebird"); }, [&] { return f(status, db); });
}

extern "C" ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short tam,
                                       const ISC_SCHAR* sql, unsigned short dialeto, XSQLDA* da) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*,
                           unsigned short, XSQLDA*);
  static const F f = original<F>("isc_dsql_prepare");
  // Every prepared statement is captured, profile or not; capturaInstrucao files selections and
  // changes and drops the rest.
  if (capturaAtiva()) capturaInstrucao(texto(sql, tam));
  if (!perfilAtivo()) return f(status, tr, st, tam, sql, dialeto, da);
  const std::string forma = formaDe(texto(sql, tam));
  {
    std::lock_guard lock(guardaFB);
    // Stored under the handle before the call, so later executes and fetches on it find their
    // label.
    formaFB[*st] = forma;
  }
  return mede([&] { return "prepare: " + forma; }, [&] { return f(status, tr, st, tam, sql, dialeto, da); });
}

extern "C" ISC_STATUS isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* st,
                                       unsigned short dialeto, const XSQLDA* da) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*);
  static const F f = original<F>("isc_dsql_execute");
  // The label comes from the handle's stored shape, looked up under guardaFB.
  return mede([&] { return "execute: " + formaDoComando(st); }, [&] { return f(status, tr, st, dialeto, da); });
}

extern "C" ISC_STATUS isc_dsql_execute2(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* st,
                                        unsigned short dialeto, const XSQLDA* entrada, const XSQLDA* saida) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*, const XSQLDA*);
  static const F f = original<F>("isc_dsql_execute2");
  return mede([&] { return "execute: " + formaDoComando(st); },
              [&] { return f(status, tr, st, dialeto, entrada, saida); });
}

extern "C" ISC_STATUS isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* st, unsigned short dialeto,
                                     const XSQLDA* da) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, const XSQLDA*);
  static const F f = original<F>("isc_dsql_fetch");
  // Each fetch call is timed on its own and summed under the same label, so a result of many rows
  // adds many small samples.
  return mede([&] { return "fetch: " + formaDoComando(st); }, [&] { return f(status, st, dialeto, da); });
}

extern "C" ISC_STATUS isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* st, unsigned short opcao) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short);
  static const F f = original<F>("isc_dsql_free_statement");
  return mede([] { return std::string("free statement"); }, [&] { return f(status, st, opcao); });
}

extern "C" ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr,
                                                 unsigned short tam, const ISC_SCHAR* sql, unsigned short dialeto,
                                                 const XSQLDA* da) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*, unsigned short, const ISC_SCHAR*,
                           unsigned short, const XSQLDA*);
  static const F f = original<F>("isc_dsql_execute_immediate");
  if (capturaAtiva()) capturaInstrucao(texto(sql, tam));
  // Changes sent this way are captured like prepared ones; the label is built from the text only
  // when a profile runs.
  return mede([&] { return "execute immediate: " + formaDe(texto(sql, tam)); },
              [&] { return f(status, db, tr, tam, sql, dialeto, da); });
}

extern "C" ISC_STATUS isc_commit_retaining(ISC_STATUS* status, isc_tr_handle* tr) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*);
  static const F f = original<F>("isc_commit_retaining");
  return mede([] { return std::string("COMMIT RETAINING"); }, [&] { return f(status, tr); });
}

extern "C" ISC_STATUS isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* tr) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*);
  static const F f = original<F>("isc_rollback_transaction");
  // Only the call's own duration is summed under the fixed label; the status it returns is passed
  // back unchanged.
  return mede([] { return std::string("ROLLBACK"); }, [&] { return f(status, tr); });
}

extern "C" ISC_STATUS isc_open_blob(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr, isc_blob_handle* b,
                                    ISC_QUAD* id) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*, isc_blob_handle*, ISC_QUAD*);
  static const F f = original<F>("isc_open_blob");
  // Each blob open, segment read and close is timed under its own fixed label, with no link to the
  // statement that produced the blob.
  return mede([] { return std::string("blob: open"); }, [&] { return f(status, db, tr, b, id); });
}

extern "C" ISC_STATUS isc_get_segment(ISC_STATUS* status, isc_blob_handle* b, unsigned short* lidos, unsigned short tam,
                                      ISC_SCHAR* buf) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_blob_handle*, unsigned short*, unsigned short, ISC_SCHAR*);
  static const F f = original<F>("isc_get_segment");
  return mede([] { return std::string("blob: segment"); }, [&] { return f(status, b, lidos, tam, buf); });
}

extern "C" ISC_STATUS isc_close_blob(ISC_STATUS* status, isc_blob_handle* b) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_blob_handle*);
  static const F f = original<F>("isc_close_blob");
  return mede([] { return std::string("blob: close"); }, [&] { return f(status, b); });
}

// ---- libcurl ----

extern "C" CURLcode curl_easy_perform(CURL* curl) {
  using F = CURLcode (*)(CURL*);
  static const F f = original<F>("curl_easy_perform");
  const auto t0 = Relogio::now();
  const CURLcode r = mede([] { return std::string("HTTPS: curl_easy_perform (conexão, TLS, pedido, resposta)"); },
                          [&] { return f(curl); });
  // The exchange time goes to somaTroca in seconds on every call, whether or not a profile runs,
  // while mede adds milliseconds only during a profile.
  somaTroca(std::chrono::duration<double>(Relogio::now() - t0).count());
  return r;
}
