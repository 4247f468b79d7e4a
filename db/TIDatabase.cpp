/*
 * Keeps the connection component's settings, opens the driver connection from them, and carries
 * every transaction step and statement of the query and transaction components. SetConnected
 * rebuilds the parameter list with ParametrosConexao and installs the kind's mapping rules before
 * drivers::conecta. Closing goes through fecha, which closes the registered queries and applies
 * the disconnect action. Transaction options come from the attached transaction object when one is
 * set, and otherwise from the component's own. Queries and transactions that still point here are
 * unhooked when the component is destroyed.
 */
#include "db/TIDatabase.h"

#include "base/Texto.h"
#include "db/GravaLogSQL.h"
#include "db/TIQuery.h"
#include "db/drivers/Driver.h"

#include <algorithm>

namespace norva::db {
namespace {

// xiRepeatableRead and xiSnapshot both map to the snapshot level; every other value maps to read
// committed.
drivers::Isolamento isolamento(TFDTxIsolation i) {
  switch (i) {
    case xiRepeatableRead:
    case xiSnapshot: return drivers::Isolamento::Instantaneo;
    case xiSerializible: return drivers::Isolamento::Serializavel;
    default: return drivers::Isolamento::LeituraConfirmada;
  }
}

template <typename T>
void tira(std::vector<T*>& v, T* x) {
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

}  // namespace

// Values are trimmed. The Database line is always written, even when empty, and the other common
// lines only when set. A driver id with no kind gets no kind lines. For example, host " srv ",
// port 0 and Firebird give Server=srv, Database=…, Protocol=TCPIP, PageSize=4096.
std::vector<std::string> ParametrosConexao(const std::string& driverId, const std::string& hostName,
                                           const std::string& database, const std::string& user,
                                           const std::string& password, int port, const TTICanal& canal) {
  std::vector<std::string> p;
  const std::string host = base::trim(hostName);
  if (!host.empty()) p.push_back("Server=" + host);
  p.push_back("Database=" + base::trim(database));
  if (const std::string u = base::trim(user); !u.empty()) p.push_back("User_name=" + u);
  if (const std::string s = base::trim(password); !s.empty()) p.push_back("Password=" + s);
  if (port != 0) p.push_back("Port=" + std::to_string(port));
  if (const std::optional<TipoBanco> tipo = tipoDoDriverId(driverId)) {
    switch (*tipo) {
      case TipoBanco::Oracle: p.push_back("AuthMode=NORMAL"); break;
      case TipoBanco::Firebird:
        if (!host.empty()) p.push_back("Protocol=TCPIP");
        p.push_back("PageSize=4096");
        if (!canal.WireCrypt.empty()) p.push_back("WireCrypt=" + canal.WireCrypt);
        break;
      case TipoBanco::PostgreSQL:
        if (!canal.SSLMode.empty()) p.push_back("SSLMode=" + canal.SSLMode);
        if (!canal.SSLRootCert.empty()) p.push_back("SSLRootCert=" + canal.SSLRootCert);
        if (!canal.ChannelBinding.empty()) p.push_back("ChannelBinding=" + canal.ChannelBinding);
        break;
    }
  }
  return p;
}

TTICustomDatabase::TTICustomDatabase() {
  FGravaLog = false;
  FPort = 0;
  txOptions_.DisconnectAction = xdRollback;
  txOptions_.AutoStart = true;
  txOptions_.AutoStop = false;
  txOptions_.AutoCommit = false;
}

// fecha(false) runs first, so the disconnect action runs and the registered queries are closed.
// Queries and transactions then lose their pointer to this component so they do not keep a
// dangling one.
TTICustomDatabase::~TTICustomDatabase() {
  fecha(false);
  for (TTICustomQuery* q : consultas_) q->desligaDatabase();
  for (TTICustomTransaction* t : transacoes_) t->conexao_ = nullptr;
}

void TTICustomDatabase::SetDriverName(const std::string& driverId) {
  driverName_ = driverId;
  tipo_ = tipoDoDriverId(driverId);
  // Every earlier DriverID line, in any case, is removed and the new one goes first. The list then
  // holds exactly one, at its head.
  std::erase_if(params_, [](const std::string& l) { return base::asciiUpper(l).starts_with("DRIVERID="); });
  params_.insert(params_.begin(), "DriverID=" + driverId);
}

void TTICustomDatabase::SetTipo(TipoBanco tipo) { SetDriverName(std::string(driverId(tipo))); }

TipoBanco TTICustomDatabase::TipoExigido() const {
  if (!tipo_) throw drivers::erroDriverDesconhecido(driverName_);
  return *tipo_;
}

// A blank value leaves HostName and Database as they were. Only the first colon splits:
// "srv:C:\db.fdb" gives host "srv" and database "C:\db.fdb". With no colon, or with driver id
// SQLite, the host is cleared, so the driver id should be set first.
void TTICustomDatabase::SetDatabaseName(const std::string& value) {
  FDatabaseName = value;
  if (base::trim(value).empty()) return;
  const auto colon = value.find(':');
  if (colon != std::string::npos && driverName_ != "SQLite") {
    FHostName = value.substr(0, colon);
    FDatabase = base::trim(value.substr(colon + 1));
    return;
  }
  FDatabase = value;
  FHostName.clear();
}

// Switching on creates the machine data when there are none; switching off drops them, so
// DadosGravaLog becomes null.
void TTICustomDatabase::SetGravaLog(bool value) {
  FGravaLog = value;
  if (value && !FDadosGravaLog) {
    FDadosGravaLog = std::make_unique<TTIGravaLog>();
    FDadosGravaLog->NmMaquina = NomeComputador();
    FDadosGravaLog->NrIP = IPLocal();
  } else if (value) {
    if (!base::trim(FDadosGravaLog->NmMaquina).empty()) {
      FDadosGravaLog->NmMaquina = NomeComputador();
      FDadosGravaLog->NrIP = IPLocal();
    }
  } else {
    FDadosGravaLog.reset();
  }
}

// Switching off also clears GravaLog, and it throws when a commit disconnect action fails.
// Switching on a connection that is already open does nothing.
void TTICustomDatabase::SetConnected(bool value) {
  if (!value) {
    FGravaLog = false;
    fecha(true);
    return;
  }
  if (conexao_) return;

  mapRules_.clear();
  ownMapRules_ = false;
  const std::string id = driverName_;
  // Clearing the list and then calling SetDriverName leaves only the DriverID line, so any lines
  // put into Params by hand are lost.
  params_.clear();
  SetDriverName(id);
  for (auto& linha : ParametrosConexao(id, FHostName, FDatabase, FUser, FPassword, FPort, canal_)) params_.push_back(linha);
  // A driver id of no kind has no rules of its own; the driver refuses it.
  if (tipo_) {
    mapRules_ = regrasDoDriver(*tipo_);
    ownMapRules_ = true;
  }

  drivers::OpcoesConexao opcoes;
  opcoes.esperaBloqueio = limites_.EsperaBloqueio;
  opcoes.prazosFirebird.aposCancelar = limites_.FirebirdAposCancelar;
  opcoes.prazosFirebird.semLimite = limites_.FirebirdSemLimite;
  // If conecta throws, the rebuilt list and rules stay in place but conexao_ stays null, so the
  // component remains closed.
  conexao_ = drivers::conecta(params_, opcoes);
  // The counter moves only after a successful open.
  ++sessao_;
  // What the server says beside results (warnings, notices) goes to the SQL
  // log, where an operator of the service looks, not to a console nobody reads.
  conexao_->recebeAvisos([this](const std::string& aviso) {
    // The machine name and address are read again for each warning, not taken from DadosGravaLog,
    // and warnings are logged whether GravaLog is on or off.
    GravaLogSQL(NomeComputador(), IPLocal(), FNmUsuario, "Aviso do servidor: " + aviso);
  });
}

// DatabaseName is set before the field copies, so its split is then overwritten by the parent's
// own HostName and Database. Canal, time limits, NmUsuario and transaction options are not copied.
void TTICustomDatabase::GetDatabase(const TTICustomDatabase* ADatabase) {
  if (ADatabase == nullptr) throw EDatabaseError("Conexão pai não existe.", kCodigoUso);
  if (Connected()) SetConnected(false);
  SetDriverName(ADatabase->DriverName());
  SetDatabaseName(ADatabase->DatabaseName());
  FDatabase = ADatabase->Database();
  FHostName = ADatabase->HostName();
  FPort = ADatabase->Port();
  FUser = ADatabase->User();
  FPassword = ADatabase->Password();
  // A failure to open gets the prefix added. The driver's code is kept only for EDatabaseError,
  // and the SQL text is dropped.
  try {
    SetConnected(true);
  } catch (const EDatabaseError& e) {
    throw EDatabaseError("Erro ao abrir a base \r" + std::string(e.what()), e.codigo());
  } catch (const std::exception& e) {
    throw EDatabaseError("Erro ao abrir a base \r" + std::string(e.what()));
  }
}

void TTICustomDatabase::SetTransaction(TTICustomTransaction* t) { transacao_ = t; }

const TFDTxOptions& TTICustomDatabase::opcoesEmVigor() const {
  return transacao_ != nullptr ? transacao_->Options() : txOptions_;
}

// Any statement or transaction call therefore opens a closed connection.
drivers::Conexao& TTICustomDatabase::conexao() {
  if (!conexao_) SetConnected(true);
  return *conexao_;
}

bool TTICustomDatabase::InTransaction() const { return conexao_ && conexao_->transacaoAtiva(); }

std::string TTICustomDatabase::VersaoServidor() const { return conexao_ ? conexao_->versaoServidor() : std::string(); }

void TTICustomDatabase::StartTransaction() {
  auto& c = conexao();
  if (c.transacaoAtiva()) throw EDatabaseError("A transação já está ativa", kCodigoUso);
  c.iniciaTransacao(isolamento(opcoesEmVigor().Isolation), opcoesEmVigor().ReadOnly);
}

// Registered queries are closed before the transaction ends. The Retaining forms leave them open
// because the transaction goes on.
void TTICustomDatabase::Commit() {
  if (!InTransaction()) return;
  fechaConsultas();
  conexao_->commit();
  alteracoesPendentes_ = false;
  ++confirmacoes_;
}

void TTICustomDatabase::Rollback() {
  if (!InTransaction()) return;
  fechaConsultas();
  // Pending work is cleared before the roll-back, so it reads false even when the roll-back
  // throws. Confirmacoes counts only commits that returned.
  alteracoesPendentes_ = false;
  conexao_->rollback();
}

void TTICustomDatabase::CommitRetaining() {
  if (!InTransaction()) return;
  conexao_->commitRetaining();
  alteracoesPendentes_ = false;
  ++confirmacoes_;
}

void TTICustomDatabase::RollbackRetaining() {
  if (!InTransaction()) return;
  alteracoesPendentes_ = false;
  conexao_->rollbackRetaining();
}

// Returns false when a transaction is already open, including one started by hand. With AutoStart
// off and none open, the statement is refused and its SQL is attached to the error.
bool TTICustomDatabase::preparaTransacao(const std::string& sql) {
  auto& c = conexao();
  if (c.transacaoAtiva()) return false;
  const auto& o = opcoesEmVigor();
  if (!o.AutoStart)
    throw EDatabaseError("Não há transação ativa e o início automático está desligado", kCodigoUso, sql);
  c.iniciaTransacao(isolamento(o.Isolation), o.ReadOnly);
  return true;
}

void TTICustomDatabase::executa(const std::string& sql, std::chrono::milliseconds limite) {
  const bool iniciou = preparaTransacao(sql);
  // Only a transaction started by this call is ended here, and only with AutoStop, so the
  // statement becomes its own unit. Otherwise the work stays in the open transaction and is marked
  // pending.
  const bool para = iniciou && opcoesEmVigor().AutoStop;
  try {
    conexao_->executa(sql, limite);
  } catch (...) {
    if (para) {
      try {
        conexao_->rollback();
      } catch (...) {
        // the statement's own error is the one to report
      }
    }
    throw;
  }
  // The commit is not inside the try, so a failed commit is thrown without a roll-back attempt.
  if (para) {
    conexao_->commit();
    ++confirmacoes_;
  } else {
    alteracoesPendentes_ = true;
  }
}

void TTICustomDatabase::executaSemTransacao(const std::string& sql, std::chrono::milliseconds limite) {
  conexao().executaForaDeTransacao(sql, limite);
}

void TTICustomDatabase::preparaExecucao() {
  const auto& o = opcoesEmVigor();
  conexao().preparaExecucao(isolamento(o.Isolation), o.ReadOnly);
}

void TTICustomDatabase::aposFalhaNaTransacao() {
  if (conexao_) conexao_->aposFalhaNaTransacao();
}

void TTICustomDatabase::executaTentativa(const std::function<void()>& tentativa) {
  conexao().executaTentativa(tentativa);
}

// Only queries registered in consultas_ are closed.
void TTICustomDatabase::fechaConsultas() {
  for (TTICustomQuery* q : consultas_) q->Close();
}

void TTICustomDatabase::fecha(bool podeLancar) {
  if (!conexao_) return;
  fechaConsultas();
  alteracoesPendentes_ = false;
  // conexao_ is moved out before the transaction ends, so Connected reads false even if the commit
  // throws. The driver connection is destroyed when c leaves scope.
  std::unique_ptr<drivers::Conexao> c = std::move(conexao_);
  if (!c->transacaoAtiva()) return;
  // The options in force are read from the attached transaction object when there is one.
  const TFDTxAction acao = opcoesEmVigor().DisconnectAction;
  try {
    if (acao == xdCommit) c->commit();
    else c->rollback();  // xdRollback, and xdNone: closing ends it anyway
  } catch (...) {
    // A roll-back that fails leaves nothing behind: the server drops the
    // transaction with the connection. A commit that fails must be known.
    if (podeLancar && acao == xdCommit) throw;
  }
}

}  // namespace norva::db
