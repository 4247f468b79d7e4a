#pragma once
// The query component: every statement of the system runs through one.
// Callers create it, set Database, clear the statement text and add its
// lines, then Open it and read rows by field name, or ExecSQL it and commit
// on the connection; then free it.
//
// Before a statement reaches the server it is translated from the base SQL
// dialect into the dialect of the connected database (cached per object).
// Failed statements are written to the SQL log and raised as EDatabaseError
// with the component's own wordings. Rows are read as they are fetched:
// the dataset moves forward only, and offers no editing or deletion.
#include "db/EDatabaseError.h"
#include "db/TIDatabase.h"
#include "db/TIField.h"
#include "db/translate/Traducao.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norva::db {

namespace drivers {
class Cursor;
}

// The statement text as a list of lines. Read as one string every line is
// followed by CR LF, the last one included; written as one string, it is
// split again at CR LF, lone CR and lone LF.
class TTIStrings {
 public:
  void Clear();
  void Add(std::string linha);
  std::size_t Count() const { return linhas_.size(); }
  const std::string& operator[](std::size_t i) const { return linhas_.at(i); }
  std::string Text() const;
  void SetText(std::string_view texto);

 private:
  friend class TTICustomQuery;
  std::vector<std::string> linhas_;
  std::function<void()> aoMudar_;
};

class TTICustomQuery {
 public:
  TTICustomQuery();
  virtual ~TTICustomQuery();
  TTICustomQuery(const TTICustomQuery&) = delete;
  TTICustomQuery& operator=(const TTICustomQuery&) = delete;

  // The connection (not owned). Its driver id chooses dialect, time limits
  // and transaction handling; its default transaction serves every statement.
  TTIDatabase* Database() const { return database_; }
  void SetDatabase(TTIDatabase* database);

  bool AutoTransacao = true;   // kept with the settings; nothing consults it
  bool TempoLimite = true;     // executed statements get the time limit of their kind
  bool BloqueiaDelete = true;  // the dataset offers no deletion at all
  bool TimeOutOpen = false;    // false: Open runs with no time limit

  TTIStrings& SQL() { return sql_; }
  const TTIStrings& SQL() const { return sql_; }

  // The time limit the next statement runs with (zero: none).
  std::chrono::milliseconds TempoLimiteEmVigor() const { return limite_; }

  // Reading. After opening, the dataset stands on the first row; an empty
  // result is at its end at once.
  bool Active() const { return cursor_ != nullptr || ativo_; }
  void Close();
  TTIField& FieldByName(std::string_view nome);
  const TTIField& FieldByName(std::string_view nome) const;
  TTIField* FindField(std::string_view nome);
  std::size_t FieldCount() const { return campos_.size(); }
  TTIField& Fields(std::size_t i) { return campos_.at(i); }
  // Only forward: First is allowed while on the first row.
  void First();
  void Next();
  bool Eof() const { return !ativo_ || eof_; }
  bool IsEmpty() const { return !ativo_ || lidas_ == 0; }
  // Rows fetched so far (all of them after FetchAll).
  int RecordCount() const { return lidas_; }
  int RecNo() const { return recNo_; }
  // Fetches the remaining rows now (they are then held in memory).
  void FetchAll();
  // The most bytes of row data one fetch of the result last opened has
  // brought so far: what reading it row by row holds at a time (about a
  // megabyte at most, or the one row that passes it; 0 from a driver that
  // does not count).
  std::size_t MaiorLoteLido() const;

 protected:
  // Every opening of a result set passes through here.
  virtual void OpenCursor();
  void exigeDatabase() const;
  void executaNoBanco();

  std::chrono::milliseconds limite_{0};

 private:
  friend class TTICustomDatabase;
  void desligaDatabase();
  bool leProxima();
  void soltaCursor();

  TTIDatabase* database_ = nullptr;
  TTIStrings sql_;
  std::unique_ptr<drivers::Cursor> cursor_;
  std::vector<TTIField> campos_;
  std::vector<TipoDado> destinos_;
  std::vector<Valor> linha_;
  std::deque<std::vector<Valor>> pendentes_;
  bool ativo_ = false;
  bool eof_ = true;
  std::size_t maiorLote_ = 0;
  int lidas_ = 0;
  int recNo_ = 0;
};

class TTIQuery : public TTICustomQuery {
 public:
  // Opens a result, or executes a data-changing statement (one whose first
  // six characters hold UPDATE, INSERT or DELETE). Failures raise
  // "Erro TIQuery.Open: " + message; on PostgreSQL the transaction is rolled
  // back with retention first (see drivers::Conexao::aposFalhaNaTransacao).
  void Open();
  // Executes the statement once.
  void ExecSQL();
  // Executes the statement, retrying a deadlock or time-out up to three
  // times with a pause of one second before each.
  void TryExecSQL();
  // Executes the statement with no transaction open, for what a server
  // refuses inside one (PostgreSQL's CREATE INDEX CONCURRENTLY): the
  // connection's transaction must have ended (committed or rolled back), and
  // none is started for it. Raises when one is open, and on Firebird and
  // Oracle, where every statement runs in a transaction.
  void ExecSQLSemTransacao();

  // The statement text last translated, and its translation.
  const std::string& SQLOriginal() const { return FCache.original(); }
  const std::string& SQLAnterior() const { return FCache.anterior(); }

 protected:
  void OpenCursor() override;

 private:
  void TraduzSQL();
  // The time limit of an executed statement, and whether Open keeps the
  // limit in force (TimeOutOpen), for the connection's kind.
  std::chrono::milliseconds limiteDoTipo() const;
  bool openComLimite() const;

  traducao::CacheTraducao FCache;  // FSQLOriginal and FSQLAnterior
};

}  // namespace norva::db
