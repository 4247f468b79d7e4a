#pragma once
// The ERP data module: the service's one door to the customer's ERP database.
// One instance per pass of the cycle: it reads TI.ini, connects, brings the
// schema up to date, runs the flows' statements on its connection and writes
// the integration log table. Closing it rolls back whatever was not committed.
//
// The module's operations that need no instance are free functions of this
// namespace, each in the small header of its job, so that callers (the service
// host, the platform client) use them without a module or the database layer:
// GeraLog (erp/LogOperacao.h), RetornaDriverID (erp/TIIni.h), DecodificaSenha
// (erp/Senha.h, given the key this module holds) and LeTagXML (erp/LeTagXML.h).
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "db/TITransaction.h"
#include "erp/ErroERP.h"
#include "erp/LogIntegracao.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norva::erp {

struct IndiceIntegracao;

// What the schema upgrade found, or did, for one of the service's indexes.
struct SituacaoIndice {
  enum class Estado {
    SemTabela,    // the table is not there: nothing to index
    Presente,     // ours was there
    Equivalente,  // an index of the ERP's own begins with the same columns
    Criado,       // created by this upgrade
    Faltando,     // not there (not created: no upgrade, or it failed)
  };
  const IndiceIntegracao* indice = nullptr;
  std::string tabela;
  std::string nome;         // ours
  Estado estado = Estado::Faltando;
  std::string equivalente;  // the ERP's index that serves instead
  std::string erro;         // why its creation failed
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
  std::string sProtocol;  // the driver id of TI.ini's kind ("FB", "Ora" or "PG"), as TIDatabase answers it

  // Reads TI.ini, configures TIDatabase, connects and brings the schema up to
  // date. False when the connection was already open, TI.ini is missing, or
  // something failed (logged to the operation log); never raises.
  bool ConectaBaseERP(int piCiclo);

  // For the support tools that only read: reads TI.ini and connects, with no
  // schema upgrade and no line in the operation log. Raises what stops it
  // (a TI.ini fault, an undecodable password, a refused connection).
  void ConectaParaConsulta();

  // Whether the table exists, as the catalogue answered the first time it
  // was asked on the connection in use: one probe per table and connection
  // (that is, per pass), however many rows a walk logs. The service never
  // creates or drops a table, and the answer of the connection before is
  // never taken: a table the ERP creates or drops is seen by the next pass.
  // A probe that fails raises and leaves nothing behind. The schema upgrade
  // asks the catalogue itself, afresh, at every connection.
  bool ExisteTabelaERP(const std::string& sTabela) override;
  bool ExisteCampoERP(const std::string& sTabela, const std::string& sCampo);
  // The declared length of the text column (see sqlTamanhoCampo); nothing
  // when the column is not there or has no limit. May raise on a database
  // error.
  std::optional<std::size_t> TamanhoCampoERP(const std::string& sTabela, const std::string& sCampo);
  // Adds STATUS_DOMINIO and PROTOCOLO_DOMINIO where missing and answers how
  // many columns it added (0: the schema was up to date). Raises
  // "Erro ao criar campo <column>" on the first column it cannot add.
  int VerificaAtualizacoes();

  // The service's indexes (erp/SqlERP.h, indicesIntegracao) on the tables
  // that exist: with `cria`, those missing are created (ours left invalid by
  // an interrupted build dropped first), each logged like a column; a
  // creation that fails is logged and left for the next connection, never
  // raised: the statements run without it, only slower. Without `cria` it
  // only looks. The last upgrade's answer is IndicesVerificados().
  std::vector<SituacaoIndice> VerificaIndices(bool cria);
  const std::vector<SituacaoIndice>& IndicesVerificados() const { return indices_; }

  // Commits the connection's whole transaction with its row (see
  // LogIntegracaoERP and TransacaoERP).
  void GeraLogERP(const std::string& sChave, const std::string& sIntegracao, const std::string& sEvento,
                  const std::string& sMensagem, TStatusLogERP oStatus, const std::string& pEmp) override;

  // The reason of the last failed ConectaBaseERP (as logged), for tools.
  const std::string& UltimoErro() const { return ultimoErro_; }
  // The columns the last schema upgrade added, also when it then failed
  // part-way (those stay added); 0 when it added none or never ran.
  int ColunasCriadas() const { return colunasCriadas_; }

 private:
  // TIDatabase set up from TI.ini, not connected; false (with the reason in
  // ultimoErro_, logged when asked) when TI.ini is missing or unreadable. An
  // "epw:" password that cannot be decoded is left out and its reason returned.
  bool configuraConexao(std::string& erroSenha, bool registraFalha);
  // The kind of the connection, set from TI.ini (nothing else is ever
  // connected: an unknown kind is refused before).
  db::TipoBanco tipoBanco() const;
  // Drops ours left invalid (`removeInvalido`) and creates it (`cria`);
  // raises what failed.
  void criaIndice(const IndiceIntegracao& i, const std::string& E, bool removeInvalido, bool cria);

  // The catalogue's answer, asked every time.
  bool sondaTabela(const std::string& sTabela);

  std::string chaveEpw_;
  std::string ultimoErro_;
  // ExisteTabelaERP's answers on the connection of session sessaoTabelas_.
  std::map<std::string, bool> tabelas_;
  std::uint64_t sessaoTabelas_ = 0;
  int colunasCriadas_ = 0;
  std::vector<SituacaoIndice> indices_;
};

}  // namespace norva::erp
