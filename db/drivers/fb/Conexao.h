#pragma once
// Firebird connection over the client library: over TCP when a host is
// given, on a local database file (embedded engine) when it is not. The
// connection character set is the 8-bit code page (Cliente.h), dialect 3.
// Transactions wait for no lock: a row another transaction changed fails at
// once with Firebird's "deadlock / update conflicts" error, which the query
// component's retries know. Commit- and rollback-retaining are the server's.
//
// Firebird 3 has no statement time limit of its own, so a watchdog thread of
// the connection cancels the running statement when its limit passes.
#include "db/drivers/Driver.h"
#include "db/drivers/Vigia.h"
#include "db/drivers/fb/Cliente.h"

#include <functional>

namespace norva::db::drivers::fb {

class ConexaoFB final : public Conexao {
 public:
  explicit ConexaoFB(isc_db_handle db);
  ~ConexaoFB() override;
  ConexaoFB(const ConexaoFB&) = delete;
  ConexaoFB& operator=(const ConexaoFB&) = delete;

  bool transacaoAtiva() override { return tr_ != 0; }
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

  isc_db_handle* db() { return &db_; }
  isc_tr_handle* tr() { return &tr_; }

  // Runs `chamada` (a call to the server, which leaves its outcome in the
  // status) under the watchdog; a cancellation by it becomes the time-limit
  // error, any other failure the server's. Also for the cursor's reads: a
  // fetch over TCP can return the rows the server had sent and leave the
  // cancellation for the next fetch, so a cursor passes `cancelado`, which
  // remembers that the watchdog fired on one of its calls.
  void comLimite(Limite limite, const std::string& sql, const std::function<void(Status&)>& chamada,
                 bool* cancelado = nullptr);

 private:
  void exigeTransacao(const std::string& sql) const;

  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
  Vigia vigia_;
};

}  // namespace norva::db::drivers::fb
