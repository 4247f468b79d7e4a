#pragma once
// Oracle connection over OCI, loaded at run time (see Cliente.h). Text is
// exchanged in UTF-8 (AL32UTF8); the session is set to read numbers with a
// "." and dates as ISO text, which the cursor parses. Oracle starts a
// transaction with the first statement that changes data; this connection
// only tracks whether the layer asked for one. Commit-retaining commits and
// goes on (the session keeps its cursors). A statement past its limit is
// broken off with OCIBreak from the watchdog thread.
//
// No Oracle server or client can run where this project is tested: only the
// missing-library path is covered by tests.
#include "db/drivers/Driver.h"
#include "db/drivers/Vigia.h"
#include "db/drivers/ora/Cliente.h"

namespace norva::db::drivers::ora {

class ConexaoOra final : public Conexao {
 public:
  ConexaoOra(const Api& api, OCIEnv* env, OCIError* err, OCISvcCtx* svc);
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

  const Api& api() const { return api_; }
  OCIError* err() const { return err_; }
  OCISvcCtx* svc() const { return svc_; }

  // Prepares `sql` and runs it under the limit; `linhas` 0 for a query
  // (rows are fetched later), 1 otherwise.
  OCIStmt* prepara(const std::string& sql);
  void roda(OCIStmt* st, ub4 linhas, Limite limite, const std::string& sql);
  void libera(OCIStmt* st);

 private:
  const Api& api_;
  OCIEnv* env_;
  OCIError* err_;
  OCISvcCtx* svc_;
  OCIError* errCancela_ = nullptr;  // the watchdog's own: error handles are not shared across threads
  bool ativa_ = false;
  Vigia vigia_;
};

}  // namespace norva::db::drivers::ora
