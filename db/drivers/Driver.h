#pragma once
// The one interface every database driver implements. Internal to the layer:
// TTIDatabase, TTITransaction and TTIQuery talk to a driver only through it,
// and nothing here names a client library. Each driver lives in its own
// folder (pg/, fb/, ora/) with the same small file set:
//   Cliente.h/.cpp  the client library: handles with deleters, errors
//   Conexao.h/.cpp  connection and its one transaction, statements
//   Cursor.h/.cpp   a result set read row by row
#include "db/EDatabaseError.h"
#include "db/TipoDado.h"
#include "db/Valor.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norva::db::drivers {

// A statement's time limit; zero means none.
using Limite = std::chrono::milliseconds;

enum class Isolamento { LeituraConfirmada, Instantaneo, Serializavel };

struct Coluna {
  std::string nome;
  TipoDado tipo = TipoDado::dtUnknown;  // source type, before the mapping rules
  int precisao = 0;
  int escala = 0;
  int tamanho = 0;
};

// The connection parameters, from the "Name=Value" lines of the connection's
// parameter list.
class Parametros {
 public:
  explicit Parametros(const std::vector<std::string>& linhas);
  // The value of `nome` (compared ignoring letter case), or "" when absent.
  std::string valor(std::string_view nome) const;
  bool tem(std::string_view nome) const;

 private:
  std::vector<std::pair<std::string, std::string>> pares_;
};

// The most row data a driver holds from one fetch, in bytes, beyond the one
// row that passes it: what a select costs in memory does not grow with the
// size of its rows (a 5 MB document XML is held alone) nor with their count.
inline constexpr std::size_t kBytesPorLote = 1 << 20;

class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual const std::vector<Coluna>& colunas() const = 0;
  // Reads the next row into `linha` (one value per column, in the form of
  // the column's source type); false when there is no more row.
  virtual bool proxima(std::vector<Valor>& linha) = 0;
  // The most bytes of row data (the values as the server sent them, a blob
  // whole) one fetch of this cursor has brought so far: at most
  // kBytesPorLote, or one row that alone passes it. 0 from a driver that
  // does not count.
  virtual std::size_t maiorLote() const { return 0; }
};

// One open connection with at most one transaction at a time. Used by one
// thread at a time. A cursor must be destroyed before its connection.
class Conexao {
 public:
  virtual ~Conexao() = default;

  virtual bool transacaoAtiva() = 0;
  // A read-only transaction refuses every write on the server's side.
  virtual void iniciaTransacao(Isolamento isolamento, bool somenteLeitura) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // End the transaction's work and keep a transaction open (same isolation).
  virtual void commitRetaining() = 0;
  virtual void rollbackRetaining() = 0;

  // Savepoints inside the open transaction.
  virtual void criaSavepoint(const std::string& nome) = 0;
  virtual void voltaAoSavepoint(const std::string& nome) = 0;
  virtual void liberaSavepoint(const std::string& nome) = 0;

  // How a failed statement leaves the transaction differs by server, and the
  // query component (ExecSQL, TryExecSQL, Open) leaves it to the driver:
  //
  // Before a statement the query component executes. A server on which a
  // failed statement spoils the whole transaction (PostgreSQL) has one
  // opened here when none is, whatever the connection's AutoStart says, so
  // that a failure has a transaction to roll back and a retry a savepoint to
  // go back to. The others leave it to the statement's own start.
  virtual void preparaExecucao(Isolamento isolamento, bool somenteLeitura) = 0;
  // After a statement failed (ExecSQL, Open). PostgreSQL refuses every later
  // statement of a transaction in which one failed, until it is rolled back:
  // the open transaction is rolled back with retention, and with it the work
  // it held uncommitted. Firebird and Oracle undo the failed statement alone
  // and keep the transaction as it was: nothing to do.
  virtual void aposFalhaNaTransacao() = 0;
  // Runs one attempt of a statement that may be tried again (TryExecSQL) so
  // that a failure undoes that attempt alone and leaves the transaction's
  // earlier work and the transaction itself usable: PostgreSQL runs it inside
  // a savepoint and goes back to it on failure; Firebird and Oracle undo a
  // failed statement alone and run it as it is. The attempt's own error is
  // the one raised.
  virtual void executaTentativa(const std::function<void()>& tentativa) = 0;

  // Runs a statement; any rows it returns are discarded. A statement that
  // runs past `limite` is cancelled and fails with kCodigoTempoLimite.
  virtual void executa(const std::string& sql, Limite limite) = 0;
  // Runs a statement with no transaction open and alone in its exchange with
  // the server, for what a server refuses in a transaction block or beside
  // other statements (PostgreSQL's CREATE INDEX CONCURRENTLY). Raises when a
  // transaction is open, and where every statement runs in one (Firebird,
  // Oracle).
  virtual void executaForaDeTransacao(const std::string& sql, Limite limite);
  // Opens a statement that returns rows; they are read as the cursor is read.
  virtual std::unique_ptr<Cursor> abre(const std::string& sql, Limite limite) = 0;

  // Messages the server sends beside results (warnings, notices), one line
  // each, go to `avisos` from now on. Drivers whose server sends none keep
  // nothing. A failure inside `avisos` is swallowed: a notice never fails a
  // statement.
  virtual void recebeAvisos(std::function<void(const std::string&)> avisos) { (void)avisos; }

  // The server's product and version as it reported them when the
  // connection opened ("PostgreSQL 15.8", "Firebird 4.0.5"); empty when the
  // driver does not know.
  virtual std::string versaoServidor() const { return {}; }
};

// How long a statement waits for a row (or table) that another transaction
// holds before it fails: long enough for an ERP user who is saving the same
// row to finish, short of the statement's own limit. A row the system has
// just had accepted by the platform would otherwise fail its mark at once
// (Firebird) or only at the statement's limit (PostgreSQL).
inline constexpr Limite kEsperaBloqueio{10000};

// Firebird over TCP: how long the driver waits for a server that does not
// answer before it abandons the connection as lost (the blocked call then
// fails at once, and so does every later one). `aposCancelar` counts from
// the cancellation of a statement that passed its time limit; `semLimite`
// is the whole wait of a call that has no limit of its own (preparing a
// statement, starting, committing or rolling back a transaction,
// disconnecting). Statements run without a limit get no deadline: they may
// run as long as they need.
struct PrazosFirebird {
  Limite aposCancelar{5000};
  Limite semLimite{60000};
};

// What a connection is opened with besides its parameters, each read once
// when it opens: how long its transactions wait for a locked row (Firebird
// counts whole seconds: less than one is one; Oracle keeps the server's own
// rule, under the statement's limit) and Firebird's deadlines.
struct OpcoesConexao {
  Limite esperaBloqueio = kEsperaBloqueio;
  PrazosFirebird prazosFirebird;
};

// Opens a connection with the driver named by the "DriverID" line. Unknown
// driver ids and client-library problems fail with EDatabaseError.
std::unique_ptr<Conexao> conecta(const std::vector<std::string>& parametros, const OpcoesConexao& opcoes = {});

// The failure of a driver id no driver of the layer answers to, naming it.
EDatabaseError erroDriverDesconhecido(const std::string& driverId);

// The message of a statement cancelled at its time limit. It holds "Timeout
// expired", which the query component recognises in any letter case.
std::string mensagemTempoLimite(Limite limite);

// Driver messages come in several lines; the layer shows them on one, so each
// failure makes exactly one line of the SQL log.
std::string umaLinha(std::string_view mensagem);

// Values that drivers receive as text: a decimal number ("-12.50", ".5"),
// exact when it fits 18 digits and a floating point value otherwise; a date
// "yyyy-mm-dd", a time "hh:mm:ss[.fff...]" or both joined by a blank (a time
// zone after the time is ignored). False when the text is not of that form.
bool leDecimal(std::string_view texto, Valor& v);
bool leData(std::string_view texto, Valor& v);
bool leHora(std::string_view texto, Valor& v);
bool leDataHora(std::string_view texto, Valor& v);

// The factories of the drivers, one per folder.
std::unique_ptr<Conexao> conectaPG(const Parametros& p, const OpcoesConexao& opcoes);
std::unique_ptr<Conexao> conectaFB(const Parametros& p, const OpcoesConexao& opcoes);
std::unique_ptr<Conexao> conectaOra(const Parametros& p, const OpcoesConexao& opcoes);

// Firebird only, for test and benchmark set-up: create and drop a database at
// `endereco` ("host:path", or a plain path for the embedded engine), with the
// default character set `conjuntoPadrao` for its text columns.
void criaBaseFirebird(const std::string& endereco, const std::string& usuario, const std::string& senha,
                      const std::string& conjuntoPadrao = "NONE");
void apagaBaseFirebird(const std::string& endereco, const std::string& usuario, const std::string& senha);

}  // namespace norva::db::drivers
