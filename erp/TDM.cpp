#include "erp/TDM.h"

#include "base/Runtime.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"
#include "erp/Senha.h"
#include "erp/SqlERP.h"
#include "erp/TIIni.h"
#include "settings/ConfigServico.h"

#include <exception>
#include <optional>

namespace norva::erp {

TDM::TDM(std::string chaveEpw) : chaveEpw_(std::move(chaveEpw)) {
  auto& tx = TITransactionERP.Options();
  tx.Isolation = db::xiReadCommitted;
  tx.AutoStop = false;
  tx.StopOptions = {db::xoIfAutoStarted};
  tx.DisconnectAction = db::xdRollback;
  TITransactionERP.SetConnection(&TIDatabase);

  TIDatabase.SetLoginPrompt(false);
  TIDatabase.SetTransaction(&TITransactionERP);
  TIDatabase.TxOptions().AutoStop = false;
  TIDatabase.TxOptions().DisconnectAction = db::xdRollback;
  TIDatabase.SetGravaLogFlag(false);
  TIDatabase.SetPort(0);

  TIQuery1.SetDatabase(&TIDatabase);
  TIQuery1.AutoTransacao = true;
  TIQuery1.TempoLimite = true;
}

TDM::~TDM() {
  // Queries first, then the connection: closing it rolls back what was not committed.
  TIQuery1.Close();
}

db::TipoBanco TDM::tipoBanco() const { return TIDatabase.TipoExigido(); }

bool TDM::configuraConexao(std::string& erroSenha, bool registraFalha) {
  const auto arquivo = localizaTIIni();
  if (!arquivo) {
    ultimoErro_ = "TI.ini not found in " + base::homeFolder().string() + " or its parent";
    return false;
  }
  try {
    const ConfiguracaoBanco c = lerTIIni(*arquivo);
    const db::TipoBanco tipo = RetornaDriverID(c.banco, c.versao);
    sProtocol = db::driverId(tipo);
    const Servidor s = separaServidor(c.servidor);

    TIDatabase.SetTipo(tipo);
    TIDatabase.SetDatabase(c.base);
    TIDatabase.SetDatabaseName(s.host + ":" + c.base);
    TIDatabase.SetUser(c.usuario);
    // A password that cannot be decoded is never sent: the attempt fails with
    // the reason instead.
    try {
      TIDatabase.SetPassword(DecodificaSenha(c.senha, chaveEpw_));
    } catch (const ErroSenha& e) {
      TIDatabase.SetPassword({});
      erroSenha = e.what();
    }
    switch (tipo) {
      case db::TipoBanco::Oracle:
        TIDatabase.SetDatabaseName(c.base);
        TIDatabase.SetPort(portaOuPadrao(s.porta, 1521));
        break;
      case db::TipoBanco::PostgreSQL:
        TIDatabase.SetDatabaseName(c.base);
        TIDatabase.SetDatabase(c.base);
        TIDatabase.SetPort(portaOuPadrao(s.porta, 5432));
        break;
      case db::TipoBanco::Firebird: break;  // the port of servidor is not used: the driver's default applies
    }
    TIDatabase.SetHostName(s.host);
    TIDatabase.SetCanal(canalDoTIIni(c, tipo));
    TIDatabase.SetConnected(false);
    return true;
  } catch (const std::exception& e) {
    ultimoErro_ = e.what();
    if (registraFalha) GeraLog("Erro ao conectar o banco de dados: " + ultimoErro_);
    return false;
  }
}

bool TDM::ConectaBaseERP(int piCiclo) {
  ultimoErro_.clear();
  colunasCriadas_ = 0;
  if (TIDatabase.Connected()) {
    ultimoErro_ = "the connection is already open";
    return false;
  }
  std::string erroSenha;
  if (!configuraConexao(erroSenha, true)) return false;

  try {
    GeraLog("Conectou com DB ciclo: " + std::to_string(piCiclo));
    if (!erroSenha.empty()) throw ErroSenha(erroSenha);
    TIDatabase.SetConnected(true);
    VerificaAtualizacoes();
    return true;
  } catch (const std::exception& e) {
    ultimoErro_ = e.what();
    GeraLog("Erro ao conectar o banco de dados: " + ultimoErro_);
    return false;
  }
}

void TDM::ConectaParaConsulta() {
  ultimoErro_.clear();
  if (TIDatabase.Connected()) return;
  std::string erroSenha;
  if (!configuraConexao(erroSenha, false)) throw ErroERP(ultimoErro_);
  if (!erroSenha.empty()) throw ErroSenha(erroSenha);
  TIDatabase.SetConnected(true);
}

namespace {

// Runs a probe and answers whether it returned a row.
bool temLinha(db::TTIDatabase& banco, const std::vector<std::string>& linhas) {
  db::TTIQuery q;
  q.SetDatabase(&banco);
  q.SQL().Clear();
  for (const auto& l : linhas) q.SQL().Add(l);
  q.Open();
  const bool existe = !q.IsEmpty();
  q.Close();
  return existe;
}

}  // namespace

bool TDM::ExisteTabelaERP(const std::string& sTabela) {
  return temLinha(TIDatabase, sqlExisteTabela(tipoBanco(), sTabela));
}

bool TDM::ExisteCampoERP(const std::string& sTabela, const std::string& sCampo) {
  return temLinha(TIDatabase, sqlExisteCampo(tipoBanco(), sTabela, sCampo));
}

std::optional<std::size_t> TDM::TamanhoCampoERP(const std::string& sTabela, const std::string& sCampo) {
  db::TTIQuery q;
  q.SetDatabase(&TIDatabase);
  for (const auto& l : sqlTamanhoCampo(tipoBanco(), sTabela, sCampo)) q.SQL().Add(l);
  q.Open();
  std::optional<std::size_t> tamanho;
  if (!q.Eof() && !q.FieldByName("TAMANHO").IsNull() && q.FieldByName("TAMANHO").AsInteger() > 0) {
    tamanho = static_cast<std::size_t>(q.FieldByName("TAMANHO").AsInteger());
  }
  q.Close();
  return tamanho;
}

int TDM::VerificaAtualizacoes() {
  colunasCriadas_ = 0;
  const std::string E = settings::lerCodigoEmpresa();
  db::TTIQuery q;
  q.SetDatabase(&TIDatabase);
  if (!TITransactionERP.Active()) TITransactionERP.StartTransaction();
  const db::TipoBanco tipo = tipoBanco();
  for (const auto& c : colunasIntegracao()) {
    const std::string tabela = std::string(c.tabela) + E;
    if (!ExisteTabelaERP(tabela)) continue;
    if (ExisteCampoERP(tabela, c.coluna)) continue;
    try {
      q.SQL().Clear();
      q.SQL().Add(sqlNovaColuna(tipo, c, E));
      q.ExecSQL();
      // Each column is committed at once, so the flows of this pass see it.
      TITransactionERP.CommitRetaining();
      ++colunasCriadas_;
      GeraLog(linhaColunaCriada(c, E));
    } catch (const std::exception& e) {
      GeraLog(linhaErroColuna(c, E, e.what()));
      throw ErroERP(std::string("Erro ao criar campo ") + c.coluna);
    }
  }
  return colunasCriadas_;
}

void TDM::GeraLogERP(const std::string& sChave, const std::string& sIntegracao, const std::string& sEvento,
                     const std::string& sMensagem, TStatusLogERP oStatus, const std::string& pEmp) {
  if (!ExisteTabelaERP("LOG_INTEGRACAO")) return;
  db::TTIQuery q;
  q.SetDatabase(&TIDatabase);
  try {
    q.SQL().Clear();
    for (const auto& l : sqlLogIntegracao(sChave, sIntegracao, sEvento, sMensagem, oStatus, pEmp)) q.SQL().Add(l);
    // The row is written in the middle of the caller's work (a document's
    // update, not yet committed, waits for this commit). ExecSQL would undo
    // that work with the failed insert on PostgreSQL, where a failed
    // statement spoils the transaction: the document accepted by the platform
    // would stay pending and be sent again at every pass for as long as the
    // ERP refuses the row. TryExecSQL undoes only the insert.
    q.TryExecSQL();
    TIDatabase.CommitRetaining();
  } catch (const std::exception& e) {
    GeraLog(std::string("Não foi possível gravar o Log do E-Commerce. Exceção ") + e.what());
  }
  q.Close();
}

}  // namespace norva::erp
