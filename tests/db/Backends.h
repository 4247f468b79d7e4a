#pragma once
// The database servers the layer is tested on, and a fresh throwaway
// database on one of them per test. Coordinates come from the NORVA_TEST_*
// variables that scripts/test exports; a missing variable fails the test.
#include "db/TIDatabase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norva::testing {

struct Backend {
  std::string nome;    // for test names
  std::string driver;  // "PG" or "FB"
  bool embarcado = false;
  bool deadlockLogo = false;    // the server finds a deadlock within a second (PostgreSQL), not after seconds
  std::string tipoTextoLongo;   // text blob column type
  std::string sqlDemorado;      // a statement that runs for many seconds
  std::string sqlMinhaSessao;   // one row, column ID: the session's own id
  std::string conjunto = "NONE";  // Firebird: the default character set of its databases
};

const Backend& backendPG();
const Backend& backendFBServidor();
const Backend& backendFBEmbarcado();
// The Firebird server with databases whose text defaults to UTF8 or WIN1252
// (the others' default is NONE, where the ERP's own bytes are kept as they come).
const Backend& backendFBServidorUTF8();
const Backend& backendFBServidorWIN1252();

// A new database for one test, dropped with the object. On Firebird its
// text columns default to the character set `conjuntoFB` (empty: the
// backend's own).
class BaseDeTeste {
 public:
  explicit BaseDeTeste(const Backend& b, const std::string& conjuntoFB = {});
  ~BaseDeTeste();
  BaseDeTeste(const BaseDeTeste&) = delete;
  BaseDeTeste& operator=(const BaseDeTeste&) = delete;

  // Sets driver, host, database, user, password and port on `db` (a
  // Firebird server's port in the host part: "host/port:path").
  void configura(db::TTIDatabase& db) const;
  // The parameter lines a connection configured so must hold.
  std::vector<std::string> parametrosEsperados() const;
  // A statement that ends session `id` (run from another connection).
  std::string sqlEncerraSessao(const std::string& id) const;
  // One row, column N: above 0 while session `id` waits in a statement (on
  // PostgreSQL for a lock it was not granted; on Firebird, whose monitoring
  // tables do not tell a lock wait apart, in any statement still running).
  // The connection that runs it must end its transaction before asking
  // again: Firebird's monitoring tables are a snapshot per transaction.
  std::string sqlSessaoEspera(const std::string& id) const;
  const std::string& senha() const { return senha_; }
  // Where the database is: the server's host (empty for the embedded
  // engine) and port (PostgreSQL's and Firebird's; 0 for the embedded engine).
  const std::string& host() const { return host_; }
  const std::string& banco() const { return banco_; }
  const std::string& usuario() const { return usuario_; }
  int porta() const { return porta_; }
  // The server as TI.ini's servidor names it: "host:port" for PostgreSQL,
  // "host/port" for Firebird (whose servidor drops what follows a colon),
  // empty for the embedded engine.
  std::string servidorTIIni() const;

 private:
  const Backend& b_;
  std::string host_;
  std::string banco_;
  std::string usuario_;
  std::string senha_;
  int porta_ = 0;
  std::string pastaTemporaria_;
};

// A row held in an uncommitted update (`atualizacao`) on a connection of its
// own, as an ERP user who left the document open in a form holds it. A
// thread of the holder ends that transaction (commit when `confirma`, else
// roll-back) once `segura` has passed since it began; meanwhile it watches
// whether session `sessao` (when given) was seen waiting. termina() ends it
// at once; so does the destructor.
class LinhaPresa {
 public:
  LinhaPresa(const BaseDeTeste& base, const std::string& atualizacao, bool confirma, std::chrono::milliseconds segura,
             std::string sessao = {});
  ~LinhaPresa();
  LinhaPresa(const LinhaPresa&) = delete;
  LinhaPresa& operator=(const LinhaPresa&) = delete;

  void termina();
  bool esperaVista() const { return esperaVista_; }

 private:
  void vigia(const std::string& sessao);

  const BaseDeTeste& base_;
  const bool confirma_;
  const std::chrono::steady_clock::time_point prazo_;
  db::TTIDatabase dono_;
  db::TTIDatabase observador_;
  std::mutex m_;
  std::condition_variable cv_;
  bool agora_ = false;
  std::atomic<bool> esperaVista_{false};
  std::thread liberador_;
};

// Runs one statement on `db` and commits it, keeping the transaction open.
void executaComitado(db::TTIDatabase& db, const std::string& sql);
// The first column of the first row as text ("<nenhuma linha>" when none).
std::string primeiroValor(db::TTIDatabase& db, const std::string& sql);
// Statements run on a connection of their own to the test database, each
// committed as it goes.
void executaNaBase(const BaseDeTeste& base, const std::vector<std::string>& comandos);

// Bytes as the hexadecimal digits of an SQL binary literal (x'...').
std::string hexadecimal(const std::string& bytes);

// The value of an environment variable the tests need; throws naming it when missing.
std::string variavel(const char* nome);

}  // namespace norva::testing
