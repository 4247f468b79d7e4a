#pragma once
// The unit of work of a walk over ERP rows, on the data module's one
// transaction (read committed, started by the first statement, never
// committed by itself). A walk holds one for as long as it runs and makes
// each row durable with Confirma as soon as the row is done: before its
// pause, so that a process killed there loses nothing the platform has
// accepted. Whatever the walk has changed and not committed when the guard
// goes (an error left the walk) is rolled back there and then, with
// retention, instead of being left for whoever commits next on the
// connection.
//
// A row of LOG_INTEGRACAO commits the whole transaction with it
// (TDM::GeraLogERP), the walk's uncommitted work included: ConfirmaComLogERP
// says so where a walk calls it. So with the log table a row's work becomes
// durable at its first log row; without it, at its Confirma.
#include <cstdint>
#include <string>

#include "erp/LogIntegracao.h"

namespace norva::erp {

class TDM;

class TransacaoERP {
 public:
  // Nothing must be pending on the connection yet: what is would be the
  // walk's to commit or undo.
  explicit TransacaoERP(TDM& dm);
  // Rolls back (retaining) what was executed and not committed; never throws.
  ~TransacaoERP();
  TransacaoERP(const TransacaoERP&) = delete;
  TransacaoERP& operator=(const TransacaoERP&) = delete;

  // Commit-retaining: everything done so far is durable, and a transaction
  // stays open for the next row. When a commit on the connection has
  // succeeded since the last Confirma (a log row's, see ConfirmaComLogERP)
  // and nothing was executed after it, that commit already made it so, on
  // a link that held: nothing is sent. Otherwise the commit goes out, also
  // with nothing pending, and a link that was lost meanwhile is found here,
  // before the next row is uploaded.
  void Confirma();

  // Writes one LOG_INTEGRACAO row (TDM::GeraLogERP) and commits it together
  // with everything the transaction holds uncommitted. When the table does
  // not exist, or its row cannot be written (logged, not raised), nothing is
  // committed: the caller's work stays pending for its own Confirma. Only an
  // error of the table probe reaches the caller.
  void ConfirmaComLogERP(const std::string& sChave, const std::string& sIntegracao, const std::string& sEvento,
                         const std::string& sMensagem, TStatusLogERP oStatus, const std::string& pEmp);

 private:
  TDM& dm_;
  // The connection's count of commits when Confirma last looked.
  std::uint64_t confirmacoesVistas_;
};

}  // namespace norva::erp
