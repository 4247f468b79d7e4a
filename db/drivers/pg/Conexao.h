#pragma once
// PostgreSQL connection over libpq. Text results, UTF8 client encoding.
//
// Rows are streamed through a server-side cursor declared WITH HOLD, read in
// batches: a select of ten thousand XML documents is never held whole, other
// statements may run on the connection between two reads, and a
// commit-retaining in the middle of the reading keeps the cursor. No batch
// holds more than about a megabyte of row data, the first one included:
// the first asks for one row (a statement already declared in the open
// transaction knows its shape, see formas_); later ones for as many rows as fit in that
// megabyte at the widest their column types allow (up to a thousand), or
// for one row when a column has no such limit (text, bytea: a document's
// XML). While the reader works through a batch smaller than that megabyte
// the next is already asked for (read ahead), so the server makes it
// meanwhile: at most two batches are in hand. Every message goes through
// libpq's pipeline mode, one statement per query of the extended protocol
// (a statement that goes alone, its text free of semicolons, is a simple
// query: one message for the server instead of four):
// declaring the cursor and reading its first batch go in one round trip,
// and a result that fits in it needs no other. Closing the cursor waits for
// the next statement sent (or the commit) and goes in the same round trip;
// a close that fails there is told apart from the statement it went with.
// Statement time limits are the server's own statement_timeout, sent only
// when the limit changes.
//
// A cursor declared in a transaction not yet committed dies with a
// roll-back of it. So while such a cursor still has rows on the server, a
// statement runs inside a savepoint; when it fails, the transaction is
// brought back to the savepoint and the rest of those cursors' rows is read
// before the error is raised (and the caller rolls back).
//
// Every wait on the server has a deadline of the driver's own, on top of the
// server's limit: libpq runs non-blocking and the driver polls its socket.
// A link that goes silent (a frozen network, a stalled proxy) fails the
// statement once the server should long have answered, and the connection
// is then given up. TCP keep-alives and tcp_user_timeout end a link whose
// packets are lost.
#include "db/drivers/Driver.h"
#include "db/drivers/pg/Cliente.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace norva::db::drivers::pg {

class CursorPG;

class ConexaoPG final : public Conexao {
 public:
  // `c` is a connection libpq has started (PQconnectStartParams); the
  // constructor routes its notices, `estabelece` completes it.
  explicit ConexaoPG(ConexaoPtr c);

  // Completes the connection within `prazo`, then checks the session
  // settings the driver relies on. Raises the server's refusal with its own
  // SQLSTATE, or 08001.
  void estabelece(Relogio::time_point prazo);

  bool transacaoAtiva() override;
  void iniciaTransacao(Isolamento isolamento, bool somenteLeitura) override;
  void commit() override;
  void rollback() override;
  void commitRetaining() override;
  void rollbackRetaining() override;
  void criaSavepoint(const std::string& nome) override;
  void voltaAoSavepoint(const std::string& nome) override;
  void liberaSavepoint(const std::string& nome) override;
  void preparaExecucao(Isolamento isolamento, bool somenteLeitura) override;
  void aposFalhaNaTransacao() override;
  void executaTentativa(const std::function<void()>& tentativa) override;
  void executa(const std::string& sql, Limite limite) override;
  void executaForaDeTransacao(const std::string& sql, Limite limite) override;
  std::unique_ptr<Cursor> abre(const std::string& sql, Limite limite) override;
  void recebeAvisos(std::function<void(const std::string&)> avisos) override;
  std::string versaoServidor() const override;

  // The oldest major version of the server the driver accepts.
  static constexpr int kVersaoMinima = 10;

  // How long past the server's own limit the driver waits for an answer,
  // and how long it waits when the server has no limit.
  static constexpr Limite kFolga{5000};
  static constexpr Limite kSemLimite{10 * 60 * 1000};

  // For the cursor: rows of the first batch, the most rows a later one
  // holds, reading a further batch, and closing. A batch holds at most
  // kBytesPorLote of row data, or the one row that passes it (see
  // CursorPG): the first asks for one row, since nothing is known yet of
  // how wide its rows are. Batches past about a thousand rows cost more
  // than they save: the C library allocates such results apart (fresh pages
  // every batch), and the reader waits longer for the server to make each.
  // A statement already run in the open transaction, all of whose columns
  // set a width, asks for its full count at once (see formas_).
  static constexpr int kPrimeiroLote = 1;
  static constexpr int kLoteMaximo = 1000;
  static constexpr std::size_t kBytesPorLote = drivers::kBytesPorLote;
  ResultadoPtr buscaLote(const std::string& cursor, int linhas);
  void fechaCursor(const std::string& cursor);
  // Asking for a cursor's next batch ahead, while its reader works through
  // the one in hand: the server reads it meanwhile. One at a time; its
  // answer is read before anything else is sent, and handed to the cursor.
  // In an open transaction it goes inside a savepoint of its own: a read
  // that fails is reported by the cursor and leaves the transaction whole.
  // Not asked when the transaction has failed, the cursor is gone or the
  // link was given up (buscaLote then reports why).
  void antecipaLote(const std::string& cursor, int linhas);
  bool antecipando(const std::string& cursor) const { return antecipacao_ && antecipacao_->cursor == cursor; }
  void recolheAntecipado();
  // Raises the failure of a batch asked for ahead.
  [[noreturn]] void falhaNoLote(const std::string& cursor, const PGresult* r);

  // For tests: the cursor names the connection keeps (open ones and closes
  // not sent yet), and the batches read after the first ones.
  std::size_t cursoresGuardados() const { return abertos_.size() + aFechar_.size(); }
  std::size_t lotesBuscados() const { return lotesBuscados_; }
  // For tests: the round trips made (pipelines sent).
  std::size_t trocas() const { return trocas_; }
  // For tests: the rows a first batch of `sql` would ask for now.
  int primeiroLote(const std::string& sql) const;

 private:
  struct Aberto {
    std::string nome;
    std::uint64_t numero;
    CursorPG* objeto;
    bool daTransacao;  // declared in the transaction still open: a roll-back drops it
    bool desfeito;     // dropped by a roll-back
  };
  struct Fechamento {
    std::string nome;
    std::uint64_t numero;
    bool daTransacao;
    bool esgotado;  // its rows all read: the server holds little for it
  };
  struct Antecipacao {
    std::string cursor;
    bool comMarco;        // inside a savepoint of its own (the transaction was open)
    bool semLimite;       // sent after lifting the statement time limit
    std::size_t corte;    // statements before a sync of their own (corteDoLimite)
    std::int64_t limite;  // the limit in effect before: the driver's wait follows it
  };
  struct Savepoint {
    std::string nome;
    std::uint64_t ultimoCursor;  // cursors numbered above it were declared after it
  };

  // Sends the statements `sql` with what is waiting to go (cursor closes,
  // a new time limit, the savepoint that keeps open cursors) in one round
  // trip, and answers their results. A failure is raised, naming the
  // statement that failed; a timeout of `limite` is raised with its own
  // message. Without `protegeCursores` no savepoint is taken. `sozinha`:
  // what goes first has a sync of its own, so the statements start a new
  // implicit block of the pipeline.
  std::vector<ResultadoPtr> envia(const std::vector<std::string>& sql, Limite limite, const std::string& sqlDoErro,
                                  bool protegeCursores = true, bool sozinha = false);
  // Transaction control: a roll-back goes alone (a waiting close must not
  // keep it from running); a commit takes the waiting closes along, so that
  // the server does not keep finished cursors past it.
  ResultadoPtr comando(const std::string& sql);
  // Sends the statements in one pipeline and reads the result of each,
  // within the deadline of the limit the server applies to them. Failures
  // of the link are raised here; the statements' own failures are left in
  // the results (those after a failure come back aborted).
  // A `corte` above 0 puts a sync of its own after that many statements
  // (see kLimiteNaMesmaTroca).
  // `simples`: one statement alone, sent as a simple query (see envia).
  std::vector<ResultadoPtr> troca(const std::vector<std::string>& instrucoes, std::int64_t limite,
                                  const std::string& sqlDoErro, std::size_t corte = 0, bool simples = false);
  // The two halves of an exchange: the statements sent as one pipeline with
  // its sync (and the sync after the first `corte`), and the results of
  // `quantos` statements read back.
  void manda(const std::vector<std::string>& instrucoes, Relogio::time_point prazo, std::int64_t limite,
             const std::string& sqlDoErro, std::size_t corte = 0, bool simples = false);
  std::vector<ResultadoPtr> recebe(std::size_t quantos, Relogio::time_point prazo, std::int64_t limite,
                                   const std::string& sqlDoErro, std::size_t corte = 0, bool simples = false);
  // PostgreSQL 10 arms statement_timeout once per sync, with the value in
  // force at its first statement: a SET statement_timeout goes with a sync
  // of its own there, still in the same round trip. From 11 on each
  // statement takes the value in force when it starts.
  static constexpr int kLimiteNaMesmaTroca = 11;
  std::size_t corteDoLimite(std::size_t ateOLimite) const {
    return principal_ < kLimiteNaMesmaTroca ? ateOLimite : 0;
  }
  // The closes waiting to go, as statements: CLOSE ALL when no cursor is
  // open (it cannot fail on a cursor the server no longer has).
  std::vector<std::string> fechamentos() const;
  // Whether the waiting closes may wait for a later statement still.
  bool fechamentosPodemEsperar() const;
  [[noreturn]] void abandona(std::int64_t limite, const std::string& sqlDoErro);
  void exigeViva(const std::string& sqlDoErro) const;

  bool haCursoresEmRisco() const;
  // After a failure inside the savepoint: back to it, and the rest of every
  // cursor at risk read into its object. Best effort.
  void salvaCursores();
  Aberto* aberto(const std::string& cursor);
  // A roll-back drops the cursors declared in the transaction it ends; those
  // of committed work are held and stay.
  void desfezTransacao();
  void confirmouTransacao();
  // COMMIT or COMMIT AND CHAIN, and `reabre` (a BEGIN) after it in the
  // same round trip when given; a failed transaction makes the server
  // answer ROLLBACK, which is raised.
  void confirma(const std::string& sql, const std::string& reabre = {});

  static void recebeAviso(void* arg, const PGresult* r) noexcept;

  // What the open transaction has learnt of its selects' shapes (formas_):
  // kept after a declaration, forgotten whenever the locks that vouch for
  // it may have gone.
  void lembraForma(const std::string& sql, const CursorPG& cursor);
  void esqueceFormas() { formas_.clear(); }
  // A statement of ours that may change what a select returns (CREATE,
  // ALTER, DROP, SET search_path ...): anything but a query or a change of rows.
  void vigiaDefinicoes(const std::string& sql);

  ConexaoPtr c_;
  std::vector<Aberto> abertos_;
  std::vector<Fechamento> aFechar_;
  std::vector<Savepoint> savepoints_;  // the caller's, in the open transaction
  std::optional<Antecipacao> antecipacao_;  // sent, its answer not read yet
  // The savepoint of an attempt that may be tried again (executaTentativa):
  // asked for, it goes with the attempt's statement and is released in the
  // same round trip; taken, the statement failed after it and the attempt
  // goes back to it.
  enum class Tentativa { nenhuma, pedida, tomada };
  Tentativa tentativa_ = Tentativa::nenhuma;
  std::size_t lotesBuscados_ = 0;
  std::size_t trocas_ = 0;
  std::int64_t limiteNoServidor_ = -1;    // statement_timeout in effect (ms); -1 unknown
  std::int64_t limiteDaTransacao_ = -1;   // ...as the open transaction began: a roll-back returns to it
  bool abandonada_ = false;               // the link went silent: nothing more is sent
  bool transacaoAberta_ = false;          // BEGIN ran, and no COMMIT or ROLLBACK ended it since
  // The BEGIN of the open transaction: the commit- and rollback-retaining of
  // servers without AND CHAIN run it again.
  std::string inicioDaTransacao_ = "BEGIN ISOLATION LEVEL READ COMMITTED";
  std::string versao_;  // server_version as the server reports it
  int principal_ = 0;   // its major number
  std::uint64_t proximoCursor_ = 0;
  // Statement text -> rows its first batch asks for, for selects already
  // declared in the open transaction whose every column sets a width. A
  // first fetch knows nothing of the rows' width, so it asks for one row,
  // and a select read to its end then takes a second round trip; a
  // statement seen before in the same transaction has the shape it had then:
  // its declaration took a lock on every table and view it reads, held until
  // the transaction ends, and no other session can change their columns
  // meanwhile (ALTER TABLE waits for that lock). Forgotten at every commit,
  // roll-back, roll-back to a savepoint (which may release those locks) and
  // after any statement of ours that may change a definition. Bounded.
  std::unordered_map<std::string, int> formas_;
  static constexpr std::size_t kFormasGuardadas = 256;
  std::function<void(const std::string&)> avisos_;
  std::vector<std::string> avisosGuardados_;  // sent before anyone listened
};

}  // namespace norva::db::drivers::pg
