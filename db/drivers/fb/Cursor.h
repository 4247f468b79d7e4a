#pragma once
// A Firebird result read row by row with isc_dsql_fetch; text blobs are read
// whole for the row that holds them. A select does much of its work while
// its rows are fetched (an aggregate, a sort, a selectable procedure), so
// every fetch and blob read runs under the statement's time limit, as its
// execution does.
#include "db/drivers/Driver.h"
#include "db/drivers/fb/Cliente.h"

#include <memory>
#include <string>
#include <vector>

namespace norva::db::drivers::fb {

class ConexaoFB;

class CursorFB final : public Cursor {
 public:
  CursorFB(ConexaoFB& conexao, Limite limite);
  ~CursorFB() override;
  CursorFB(const CursorFB&) = delete;
  CursorFB& operator=(const CursorFB&) = delete;

  // Prepares `texto` (in the code page); raises when it returns no rows.
  void prepara(const std::string& texto, const std::string& sql);
  void executa(Status& s);
  // Runs it for its effect: a select's cursor is not read, a statement
  // with one row of outputs has them discarded.
  void executaDescartando(Status& s);
  // Whether the watchdog fired on one of this cursor's calls (see
  // ConexaoFB::comLimite).
  bool* cancelado() { return &cancelado_; }

  const std::vector<Coluna>& colunas() const override { return colunas_; }
  bool proxima(std::vector<Valor>& linha) override;
  // Each fetch brings one row (the client library's own read-ahead holds
  // rows of the statement's fixed message size, blobs as ids); its blobs
  // are read whole for it, one row at a time.
  std::size_t maiorLote() const override { return maiorLote_; }

 private:
  XSQLDA* da() { return reinterpret_cast<XSQLDA*>(da_.get()); }
  void aloca(int n);
  void le(const XSQLVAR& var, Valor& v);
  void leBlob(const ISC_QUAD& id, Valor& v, bool texto);
  // Reads the whole blob into blob_; a failure is left in `s`.
  void leBlobBruto(const ISC_QUAD& id, Status& s);

  ConexaoFB& conexao_;
  Limite limite_;
  bool cancelado_ = false;  // the watchdog fired on one of this cursor's calls
  std::string sql_;
  isc_stmt_handle st_ = 0;
  std::unique_ptr<char[]> da_;
  std::vector<std::unique_ptr<char[]>> dados_;
  std::vector<short> nulos_;
  std::vector<Coluna> colunas_;
  std::string blob_;
  std::size_t bytesDaLinha_ = 0;
  std::size_t maiorLote_ = 0;
};

}  // namespace norva::db::drivers::fb
