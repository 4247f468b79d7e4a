#pragma once
// Firebird connection over the client library: over TCP when a host is
// given, on a local database file (embedded engine) when it is not. The
// connection character set is the 8-bit code page (Cliente.h), dialect 3.
// Transactions wait a bounded time (whole seconds) for a row another
// transaction holds: when that one ends the statement goes on (run again in
// read committed when the other one committed, see executa), and past the
// time it fails saying so. Commit- and rollback-retaining are the server's.
//
// Firebird 3 has no statement time limit of its own, so a watchdog thread of
// the connection cancels the running statement when its limit passes. Over
// TCP the cancellation travels on the statement's own link, so when the link
// freezes the watchdog also abandons the connection (the client library
// closes its socket) a few seconds later, and calls with no limit of their
// own (prepare, transaction control, disconnect) get a deadline for that
// alone (PrazosFirebird, Driver.h). An abandoned connection fails every
// later call at once, saying it was lost.
#include "db/drivers/Driver.h"
#include "db/drivers/Vigia.h"
#include "db/drivers/fb/Cliente.h"

#include <atomic>
#include <functional>
#include <string>

namespace norva::db::drivers::fb {

class ConexaoFB final : public Conexao {
 public:
  // `remota`: attached over TCP, the only kind of link that can freeze;
  // `esperaBloqueio`: how long a statement waits for a locked row;
  // `conjunto`: the character set `db` was attached in.
  ConexaoFB(isc_db_handle db, bool remota, const PrazosFirebird& prazos, Limite esperaBloqueio,
            ConjuntoConexao conjunto = ConjuntoConexao::PaginaDeCodigo);
  ~ConexaoFB() override;
  ConexaoFB(const ConexaoFB&) = delete;
  ConexaoFB& operator=(const ConexaoFB&) = delete;

  bool transacaoAtiva() override { return tr_ != 0; }
  void iniciaTransacao(Isolamento isolamento, bool somenteLeitura) override;
  void commit() override;
  void rollback() override;
  void commitRetaining() override;
  void rollbackRetaining() override;
  void criaSavepoint(const std::string& nome) override;
  void voltaAoSavepoint(const std::string& nome) override;
  void liberaSavepoint(const std::string& nome) override;
  // A failed statement is undone alone: the transaction stays as it was.
  void preparaExecucao(Isolamento, bool) override {}
  void aposFalhaNaTransacao() override {}
  void executaTentativa(const std::function<void()>& tentativa) override { tentativa(); }
  void executa(const std::string& sql, Limite limite) override;
  std::unique_ptr<Cursor> abre(const std::string& sql, Limite limite) override;

  isc_db_handle* db() { return &db_; }
  ConjuntoConexao conjunto() const { return conjunto_; }
  // What the driver asks of the database once attached, in a read-only
  // transaction of its own (only while no transaction is active): whether
  // its text defaults to UTF8 (or UNICODE_FSS; false when it cannot tell),
  // and the engine's version ("4.0.5"; empty when it cannot tell).
  struct DadosDaBase {
    bool textoUtf8 = false;
    std::string versao;
  };
  DadosDaBase consultaBase();
  // Takes the engine's version, and on Firebird 4 and later binds the types
  // the Firebird 3 client library cannot describe (INT128, DECFLOAT, the
  // time zones) to their legacy forms for the whole session: without it a
  // sum of BIGINTs or CURRENT_TIMESTAMP fails with "Data type unknown".
  void preparaSessao(const std::string& versao);
  std::string versaoServidor() const override { return versao_.empty() ? std::string() : "Firebird " + versao_; }
  isc_tr_handle* tr() { return &tr_; }

  // Runs `chamada` (a call to the server, which leaves its outcome in the
  // status) under the watchdog; a cancellation by it becomes the time-limit
  // error, any other failure the server's. Also for the cursor's reads: a
  // fetch over TCP can return the rows the server had sent and leave the
  // cancellation for the next fetch, so a cursor passes `cancelado`, which
  // remembers that the watchdog fired on one of its calls.
  void comLimite(Limite limite, const std::string& sql, const std::function<void(Status&)>& chamada,
                 bool* cancelado = nullptr);
  // A call with no limit of its own, under the deadline `semLimite`.
  void comPrazo(const std::string& sql, const std::function<void(Status&)>& chamada);
  // The same for clean-up that must not fail: errors are dropped.
  void semFalhar(const std::function<void(Status&)>& chamada) noexcept;

 private:
  // The statement run once; `conflito`: it failed with an update conflict.
  void executaUmaVez(const std::string& texto, const std::string& sql, Limite limite, bool& conflito);
  void exigeTransacao(const std::string& sql) const;
  // Fails once the connection was abandoned.
  void exigeViva(const std::string& sql) const;
  // After a call that the watchdog watched, when it abandoned the
  // connection meanwhile: keeps the lost-connection message (`porque` says
  // which wait ran out), and verificaAbandono also raises it.
  void marcaPerda(const std::string& porque);
  void verificaAbandono(const std::string& sql, const std::string& porque);
  std::string semResposta() const;

  isc_db_handle db_ = 0;
  // The handle as the watchdog thread uses it: db_ itself is cleared by the
  // disconnect that the watchdog may be watching.
  isc_db_handle dbVigia_ = 0;
  isc_tr_handle tr_ = 0;
  const int segundosDeEspera_;  // isc_tpb_lock_timeout
  bool leituraConfirmada_ = false;  // the open transaction's isolation
  // Runs of one statement that met a row committed while it waited, at most.
  static constexpr int kReinicios = 10;
  const PrazosFirebird prazos_;
  const ConjuntoConexao conjunto_;
  std::string versao_;  // the engine's, as RDB$GET_CONTEXT gives it
  std::atomic<bool> abandonada_{false};
  std::string perda_;  // the lost-connection message, once abandoned
  Vigia vigia_;        // last: its thread stops before the rest goes
};

}  // namespace norva::db::drivers::fb
