#pragma once
// The database servers the layer is tested on, and a fresh throwaway
// database on one of them per test. Coordinates come from the NORVA_TEST_*
// variables that scripts/test exports; a missing variable fails the test.
#include "db/TIDatabase.h"

#include <memory>
#include <string>
#include <vector>

namespace norva::testing {

struct Backend {
  std::string nome;    // for test names
  std::string driver;  // "PG" or "FB"
  bool embarcado = false;
  bool esperaBloqueio = false;  // PostgreSQL waits for a locked row; Firebird fails at once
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

  // Sets driver, host, database, user, password and port on `db`.
  void configura(db::TTIDatabase& db) const;
  // The parameter lines a connection configured so must hold.
  std::vector<std::string> parametrosEsperados() const;
  // A statement that ends session `id` (run from another connection).
  std::string sqlEncerraSessao(const std::string& id) const;
  const std::string& senha() const { return senha_; }
  // Where the database is, as TI.ini would name it.
  const std::string& host() const { return host_; }
  const std::string& banco() const { return banco_; }
  const std::string& usuario() const { return usuario_; }
  int porta() const { return porta_; }

 private:
  const Backend& b_;
  std::string host_;
  std::string banco_;
  std::string usuario_;
  std::string senha_;
  int porta_ = 0;
  std::string pastaTemporaria_;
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
