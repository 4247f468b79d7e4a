#pragma once
// PostgreSQL connection over libpq. Text results, UTF8 client encoding.
//
// Rows are streamed through a server-side cursor declared WITH HOLD, read in
// batches: a select of ten thousand XML documents is never held whole, other
// statements may run on the connection between two reads, and a
// commit-retaining in the middle of the reading keeps the cursor. Declaring
// the cursor and reading its first batch go in one round trip; closing it
// goes along with the next statement sent. Statement time limits are the
// server's own statement_timeout, sent only when the limit changes.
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
#include <string>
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
  void iniciaTransacao(Isolamento isolamento) override;
  void commit() override;
  void rollback() override;
  void commitRetaining() override;
  void rollbackRetaining() override;
  void criaSavepoint(const std::string& nome) override;
  void voltaAoSavepoint(const std::string& nome) override;
  void liberaSavepoint(const std::string& nome) override;
  void executa(const std::string& sql, Limite limite) override;
  std::unique_ptr<Cursor> abre(const std::string& sql, Limite limite) override;
  void recebeAvisos(std::function<void(const std::string&)> avisos) override;

  // How long past the server's own limit the driver waits for an answer,
  // and how long it waits when the server has no limit.
  static constexpr Limite kFolga{5000};
  static constexpr Limite kSemLimite{10 * 60 * 1000};

  // For the cursor: rows per batch, reading a further batch, and closing.
  static constexpr int kLote = 50;
  ResultadoPtr buscaLote(const std::string& cursor);
  void fechaCursor(const std::string& cursor);

  // For tests: the cursor names the connection keeps (open ones and closes
  // not sent yet).
  std::size_t cursoresGuardados() const { return abertos_.size() + aFechar_.size(); }

 private:
  struct Aberto {
    std::string nome;
    CursorPG* objeto;
    bool daTransacao;  // declared in the transaction still open: a roll-back drops it
    bool desfeito;     // dropped by a roll-back
  };
  struct Fechamento {
    std::string nome;
    bool daTransacao;
  };

  // Sends `sql` with what is waiting to go (cursor closes, a new time limit,
  // the savepoint that keeps open cursors) in one round trip, and answers
  // the result of `sql` (its last statement). A failure is raised; a timeout
  // of `limite` is raised with its own message. Without `protegeCursores`
  // no savepoint is taken.
  ResultadoPtr envia(const std::string& sql, Limite limite, const std::string& sqlDoErro,
                     bool protegeCursores = true);
  // Transaction control goes alone: a waiting close must not keep a
  // roll-back from running.
  ResultadoPtr comando(const std::string& sql);
  // Sends one message and reads every result of it, within the deadline of
  // the limit the server applies to it. Failures of the link are raised
  // here; the statements' own failures are left in the results.
  std::vector<ResultadoPtr> troca(const std::string& texto, std::int64_t limite, const std::string& sqlDoErro);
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
  // COMMIT or COMMIT AND CHAIN; a failed transaction makes the server answer
  // ROLLBACK, which is raised.
  void confirma(const std::string& sql);

  static void recebeAviso(void* arg, const PGresult* r) noexcept;

  ConexaoPtr c_;
  std::vector<Aberto> abertos_;
  std::vector<Fechamento> aFechar_;
  std::int64_t limiteNoServidor_ = -1;    // statement_timeout in effect (ms); -1 unknown
  std::int64_t limiteDaTransacao_ = -1;   // ...as the open transaction began: a roll-back returns to it
  bool abandonada_ = false;               // the link went silent: nothing more is sent
  std::uint64_t proximoCursor_ = 0;
  std::function<void(const std::string&)> avisos_;
  std::vector<std::string> avisosGuardados_;  // sent before anyone listened
};

}  // namespace norva::db::drivers::pg
