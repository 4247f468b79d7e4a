#pragma once
// The transaction component: a transaction object with the system's defaults
// (read committed, started automatically, never committed automatically).
// It acts on the one physical transaction of the connection it is attached
// to; when it is also that connection's `Transaction`, its options rule the
// connection's statements and its disconnect action.
#include <set>

namespace norva::db {

class TTICustomDatabase;

enum TFDTxIsolation { xiUnspecified, xiDirtyRead, xiReadCommitted, xiRepeatableRead, xiSnapshot, xiSerializible };
enum TFDTxAction { xdNone, xdCommit, xdRollback };
enum TFDTxStopOption { xoIfCmdsInactive, xoIfAutoStarted, xoFinishRetaining };

// Transaction options, with the defaults of the original data-access platform
// (which the components' constructors then change).
struct TFDTxOptions {
  TFDTxIsolation Isolation = xiReadCommitted;
  // The server refuses every write of the transaction (the support tools
  // that only look).
  bool ReadOnly = false;
  // A statement that needs a transaction starts one when none is active.
  bool AutoStart = true;
  // An executed statement that started the transaction ends it: commit on
  // success, roll back on failure. (Result sets are never stopped.)
  bool AutoStop = true;
  bool AutoCommit = true;
  // What closing the connection does with a transaction still open.
  TFDTxAction DisconnectAction = xdCommit;
  std::set<TFDTxStopOption> StopOptions = {xoIfCmdsInactive, xoIfAutoStarted};
};

class TTICustomTransaction {
 public:
  // AutoCommit false, AutoStart true, AutoStop false, read committed,
  // DisconnectAction commit, StopOptions [xoIfAutoStarted].
  TTICustomTransaction();
  virtual ~TTICustomTransaction();
  TTICustomTransaction(const TTICustomTransaction&) = delete;
  TTICustomTransaction& operator=(const TTICustomTransaction&) = delete;

  TTICustomDatabase* Connection() const { return conexao_; }
  void SetConnection(TTICustomDatabase* conexao);

  TFDTxOptions& Options() { return opcoes_; }
  const TFDTxOptions& Options() const { return opcoes_; }

  // Whether the connection's transaction is open (false without a connection).
  bool Active() const;
  void StartTransaction();
  void Commit();
  void Rollback();
  // Make the work durable (or undo it) and keep a transaction open.
  void CommitRetaining();
  void RollbackRetaining();

 private:
  friend class TTICustomDatabase;
  TTICustomDatabase& exigeConexao() const;

  TTICustomDatabase* conexao_ = nullptr;
  TFDTxOptions opcoes_;
};

class TTITransaction : public TTICustomTransaction {};

}  // namespace norva::db
