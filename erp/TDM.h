#pragma once
// The ERP data module: the service's one door to the customer's ERP database.
// One instance per pass of the cycle: it reads TI.ini, connects, brings the
// schema up to date, runs the flows' statements on its connection and writes
// the integration log table. Closing it rolls back whatever was not committed.
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "db/TITransaction.h"
#include "erp/LogIntegracao.h"

#include <stdexcept>
#include <string>

namespace norva::erp {

// An error of the data module's own (the schema upgrade).
class ErroERP : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDM final : public LogIntegracaoERP {
 public:
  // `chaveEpw`: the key of "epw:" passwords (protected setting epw_key).
  explicit TDM(std::string chaveEpw = {});
  ~TDM() override;
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  db::TTITransaction TITransactionERP;
  db::TTIDatabase TIDatabase;
  db::TTIQuery TIQuery1;  // attached to TIDatabase; kept with the module's settings, unused
  std::string sProtocol;  // "FB", "Ora" or "PG", from TI.ini

  // Reads TI.ini, configures TIDatabase, connects and brings the schema up to
  // date. False when the connection was already open, TI.ini is missing, or
  // something failed (logged to the operation log); never raises.
  bool ConectaBaseERP(int piCiclo);

  std::string RetornaDriverID(const std::string& banco, const std::string& versao) const;
  std::string DecodificaSenha(const std::string& senha) const;

  bool ExisteTabelaERP(const std::string& sTabela) override;
  bool ExisteCampoERP(const std::string& sTabela, const std::string& sCampo);
  // Adds STATUS_DOMINIO and PROTOCOLO_DOMINIO where missing; raises
  // "Erro ao criar campo <column>" on the first column it cannot add.
  void VerificaAtualizacoes();

  void GeraLogERP(const std::string& sChave, const std::string& sIntegracao, const std::string& sEvento,
                  const std::string& sMensagem, TStatusLogERP oStatus, const std::string& pEmp) override;

  // Works with no instance.
  static void GeraLog(const std::string& psOperacao);
  static std::string LeTagXML(const std::string& XML, const std::string& Tag, const std::string& Tipo);

  // The reason of the last failed ConectaBaseERP (as logged), for tools.
  const std::string& UltimoErro() const { return ultimoErro_; }

 private:
  // "Ora", "PG", or anything else treated as Firebird.
  std::string tipoBanco() const;

  std::string chaveEpw_;
  std::string ultimoErro_;
};

}  // namespace norva::erp
