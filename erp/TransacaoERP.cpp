#include "erp/TransacaoERP.h"

#include "erp/TDM.h"

namespace norva::erp {

TransacaoERP::TransacaoERP(TDM& dm) : dm_(dm), confirmacoesVistas_(dm.TIDatabase.Confirmacoes()) {}

TransacaoERP::~TransacaoERP() {
  if (!dm_.TIDatabase.AlteracoesPendentes()) return;
  try {
    dm_.TIDatabase.RollbackRetaining();
  } catch (...) {
    // A connection that cannot roll back is lost: the server drops the
    // transaction with it, and the error that ended the walk is the one to
    // report.
  }
}

void TransacaoERP::Confirma() {
  db::TTIDatabase& banco = dm_.TIDatabase;
  const bool jaDuravel = banco.Confirmacoes() != confirmacoesVistas_ && !banco.AlteracoesPendentes();
  if (!jaDuravel) banco.CommitRetaining();
  confirmacoesVistas_ = banco.Confirmacoes();
}

void TransacaoERP::ConfirmaComLogERP(const std::string& sChave, const std::string& sIntegracao,
                                     const std::string& sEvento, const std::string& sMensagem, TStatusLogERP oStatus,
                                     const std::string& pEmp) {
  dm_.GeraLogERP(sChave, sIntegracao, sEvento, sMensagem, oStatus, pEmp);
}

}  // namespace norva::erp
