#pragma once
// The integration log table LOG_INTEGRACAO, which the ERP's users read, as the
// API client and the flows see it: whether the table exists and how to write
// one row. The ERP data module implements it on its connection.
#include <string>

namespace norva::erp {

enum class TStatusLogERP { slSucesso, slErro };

class LogIntegracaoERP {
 public:
  virtual ~LogIntegracaoERP() = default;

  // Whether the table exists in the ERP database; raises on a database error.
  virtual bool ExisteTabelaERP(const std::string& sTabela) = 0;

  // Writes one row and commits it with a commit-retaining of the connection's
  // whole transaction: whatever the caller changed before on the connection
  // and has not committed becomes durable with it. The walks over ERP rows
  // call it through TransacaoERP::ConfirmaComLogERP, which says so. Only an
  // error of the table probe reaches the caller.
  virtual void GeraLogERP(const std::string& sChave, const std::string& sIntegracao,
                          const std::string& sEvento, const std::string& sMensagem,
                          TStatusLogERP oStatus, const std::string& pEmp) = 0;
};

}  // namespace norva::erp
