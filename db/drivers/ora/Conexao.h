#pragma once
// Oracle connection over OCI, loaded at run time (see Cliente.h). Text is
// exchanged in UTF-8 (AL32UTF8); the session reads numbers with a "." and
// dates and time stamps day first, as the Oracle translation writes its date
// literals ('31/12/2020 8:5:0'); the cursor reads DATE in Oracle's binary
// form, whatever the session's format, and time stamps as the text of the
// formats set here. Oracle starts a transaction with the first statement that
// changes data; this connection only tracks whether the layer asked for one,
// and after a commit- or roll-back-retaining sets the same isolation again
// before the next statement (SET TRANSACTION covers one transaction).
//
// Time limits. On clients from 18c on every call to the server runs under
// OCI_ATTR_CALL_TIMEOUT: a statement's own limit (kPrazoInstrucaoSemLimite when
// it has none, so a frozen link never holds a tick for ever), its cursor's
// fetches the same, and kPrazoSemLimite for the calls that have no limit of
// their own (starting and ending transactions, savepoints, the
// session's settings, logging off). Past it the client itself ends the call,
// also on a frozen link, where a break would never come back. Older clients
// have no call time-out: a statement past its limit is broken off with
// OCIBreak from the watchdog thread, which serves a live link only. The
// network connection at logon has a connect time-out of its own
// (kSegundosParaConectar) when the driver builds the address.
//
// A connection the client reports lost (kErrosDeEnlace), a call time-out
// included, is given up: every later call fails at once saying so, and its
// destruction only logs off.
//
// Warnings (OCI_SUCCESS_WITH_INFO), the logon's among them (ORA-28002, the
// password will expire), go to the listener of recebeAvisos; those before
// it is set are kept for it.
//
// Tests run it on a stand-in client library (tests/fakes/oci), since no
// Oracle client or server can run where this project is tested.
#include "db/drivers/Driver.h"
#include "db/drivers/Vigia.h"
#include "db/drivers/ora/Cliente.h"

#include <functional>
#include <string>
#include <vector>

namespace norva::db::drivers::ora {

// The call time-out of the calls that have no limit of their own.
inline constexpr Limite kPrazoSemLimite{60000};
// The call time-out of a statement run without a limit: as long as the
// PostgreSQL driver waits for such an answer.
inline constexpr Limite kPrazoInstrucaoSemLimite{10 * 60 * 1000};
// Oracle Net's CONNECT_TIMEOUT at logon, in seconds.
inline constexpr int kSegundosParaConectar = 30;
// Rows the client reads ahead per round trip, and the memory it may use
// for them, whichever is reached first.
inline constexpr ub4 kLinhasAdiantadas = 100;
inline constexpr ub4 kMemoriaAdiantada = 1u << 20;
// The errors of a link that is gone: the call time-out (ORA-03156), an
// inbound time-out (ORA-03136), a partial packet (ORA-12161), and the end of
// the channel (ORA-03113, ORA-03114, ORA-03135).
inline constexpr sb4 kErrosDeEnlace[] = {3156, 3136, 12161, 3113, 3114, 3135};

class ConexaoOra final : public Conexao {
 public:
  // `avisos`: what the logon warned of.
  ConexaoOra(const Api& api, AmbientePtr env, ErroPtr err, SessaoPtr svc, std::vector<std::string> avisos);
  ~ConexaoOra() override;
  ConexaoOra(const ConexaoOra&) = delete;
  ConexaoOra& operator=(const ConexaoOra&) = delete;

  bool transacaoAtiva() override { return ativa_; }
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
  void recebeAvisos(std::function<void(const std::string&)> avisos) override;

  // Once logged on: whether the client has a call time-out, and the
  // session's settings.
  void preparaSessao();

  const Api& api() const { return api_; }
  OCIError* err() const { return err_.get(); }

  // Runs `chamada` (one OCI call on this connection, returning its result)
  // under `limite` as the call time-out (none when zero); `daInstrucao`: the
  // limit is the statement's own, so passing it is the time-limit error
  // (and on older clients the watchdog breaks the call at it). Returns
  // OCI_SUCCESS, OCI_SUCCESS_WITH_INFO (its warnings passed on) or
  // OCI_NO_DATA; raises on any other result.
  sword chama(const std::string& sql, Limite limite, bool daInstrucao, const std::function<sword()>& chamada);

 private:
  OCIStmt* prepara(const std::string& sql);
  // Runs `st`; `linhas` 0 for a query (rows are fetched later), 1 otherwise.
  void roda(OCIStmt* st, ub4 linhas, Limite limite, bool daInstrucao, const std::string& sql);
  void libera(OCIStmt* st) noexcept;
  ub2 tipoDaInstrucao(OCIStmt* st) const;
  // Prepares, runs and releases `sql`; any rows are discarded.
  void executaUmaVez(const std::string& sql, Limite limite, bool daInstrucao);
  // A statement of the driver's own (session, transaction, savepoint).
  void executaInterna(const std::string& sql);
  // The isolation again, after a retaining end of the transaction.
  void reaplicaIsolamento();
  void poeTempoDeChamada(Limite limite) noexcept;
  void exigeViva(const std::string& sql) const;
  void repassa(const std::string& aviso);
  void repassaAvisos();

  friend class CursorOra;

  const Api& api_;
  AmbientePtr env_;
  ErroPtr err_;
  ErroPtr errCancela_;  // the watchdog's own: error handles are not shared across threads
  SessaoPtr svc_;
  bool comTempoDeChamada_ = false;
  ub4 tempoDeChamada_ = 0;  // the value set now
  bool perdida_ = false;
  std::string perda_;        // the message of every call after the loss
  std::string codigoPerda_;  // and its code
  bool ativa_ = false;
  Isolamento isolamento_ = Isolamento::LeituraConfirmada;
  bool somenteLeitura_ = false;
  bool reaplicar_ = false;
  std::function<void(const std::string&)> avisos_;
  std::vector<std::string> avisosGuardados_;  // sent before anyone listened
  Vigia vigia_;  // last: its thread stops before the handles go
};

}  // namespace norva::db::drivers::ora
