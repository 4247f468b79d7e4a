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
#include "db/drivers/Driver.h"
#include "db/drivers/pg/Cliente.h"

#include <cstdint>
#include <string>
#include <vector>

namespace norva::db::drivers::pg {

class ConexaoPG final : public Conexao {
 public:
  explicit ConexaoPG(ConexaoPtr c);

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

  // For the cursor: rows per batch, reading a further batch, and closing.
  static constexpr int kLote = 50;
  ResultadoPtr buscaLote(const std::string& cursor);
  void fechaCursor(const std::string& cursor);
  bool desfeito(const std::string& cursor) const;

 private:
  // Sends `sql` with what is waiting to go (cursor closes, a new time limit)
  // in one round trip, and answers the result of its last statement. A
  // failure is raised; a timeout of `limite` is raised with its own message.
  ResultadoPtr envia(const std::string& sql, Limite limite, const std::string& sqlDoErro, bool comPendentes = true);
  // Transaction control goes alone: a waiting close must not keep a
  // roll-back from running.
  void comando(const std::string& sql);
  void esqueceLimite() { limiteNoServidor_ = -1; }
  // A roll-back drops the cursors declared in the transaction it ends; those
  // of committed work are held and stay.
  void desfezTransacao();
  void confirmouTransacao() { daTransacao_.clear(); }

  ConexaoPtr c_;
  std::vector<std::string> aFechar_;
  std::vector<std::string> daTransacao_;  // declared since the last commit
  std::vector<std::string> desfeitos_;    // dropped by a roll-back, still held by a cursor object
  std::int64_t limiteNoServidor_ = -1;  // statement_timeout in effect (ms); -1 unknown
  std::uint64_t proximoCursor_ = 0;
};

}  // namespace norva::db::drivers::pg
