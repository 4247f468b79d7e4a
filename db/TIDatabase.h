#pragma once
// The connection component. Configured by a handful of plain properties
// (driver id, host, database, user, password, port); switching it on
// rebuilds the driver parameter list from them and installs the data type
// mapping rules of the database kind. Also carries the switch and the
// machine data of statement logging.
//
// Drivers: "FB" (Firebird; over TCP when a host is given, on a local file
// with the embedded engine when not), "PG" (PostgreSQL), "Ora" (Oracle, its
// client library loaded at run time). No client-library header is needed to
// use this one.
#include "db/EDatabaseError.h"
#include "db/TITransaction.h"
#include "db/TipoDado.h"
#include "db/translate/TipoBanco.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norva::db {

namespace drivers {
class Conexao;
}

class TTICustomQuery;
class TTIQuery;

// Machine name and address written with logged statements.
struct TTIGravaLog {
  std::string NmMaquina;
  std::string NrIP;
};

// The time limits of executed statements by database kind, and what the
// connection reads when it opens: how long a statement waits for a row
// another transaction holds (Firebird and PostgreSQL) and, on Firebird over
// TCP, how long a server that does not answer is waited for before the
// connection is abandoned as lost, after cancelling a statement past its
// limit (FirebirdAposCancelar) and in a call with no limit of its own
// (FirebirdSemLimite; see drivers::PrazosFirebird). The defaults are the
// system's; tests shorten them, each for its own connection.
struct TTILimitesTempo {
  std::chrono::milliseconds Firebird{60000};
  std::chrono::milliseconds Outros{30000};
  std::chrono::milliseconds EsperaBloqueio{10000};
  std::chrono::milliseconds FirebirdAposCancelar{5000};
  std::chrono::milliseconds FirebirdSemLimite{60000};
};

// The protection of the link to the server. An empty value leaves the client
// library's own default (libpq's sslmode=prefer takes whatever certificate a
// server shows, or none, and so hands the password to any server that
// answers at the address). Each kind reads its own: the others are ignored.
struct TTICanal {
  std::string SSLMode;         // PostgreSQL: libpq's sslmode (disable ... verify-full)
  std::string SSLRootCert;     // PostgreSQL: PEM file of the CAs trusted for the server's certificate
  std::string ChannelBinding;  // PostgreSQL: libpq's channel_binding (disable, prefer, require)
  std::string WireCrypt;       // Firebird: the client's WireCrypt (Required, Enabled, Disabled)
};

class TTICustomDatabase {
 public:
  // GravaLog false, Port 0, and the connection's own transaction options:
  // DisconnectAction rollback, AutoStart true, AutoStop false, AutoCommit false.
  TTICustomDatabase();
  // Closes the connection (its disconnect action runs; errors are swallowed).
  virtual ~TTICustomDatabase();
  TTICustomDatabase(const TTICustomDatabase&) = delete;
  TTICustomDatabase& operator=(const TTICustomDatabase&) = delete;

  // The driver id "FB", "Ora" or "PG". Setting it writes the driver id line
  // ("DriverID=...") into the parameter list. Any text is taken; one that
  // names no driver of the layer has no kind, and the connection then fails
  // to open, naming it.
  const std::string& DriverName() const { return driverName_; }
  void SetDriverName(const std::string& driverId);
  // The kind of DriverName, read once when it is set; none for a driver id
  // of no kind.
  std::optional<TipoBanco> Tipo() const { return tipo_; }
  // The kind, or the failure of opening such a connection (EDatabaseError
  // naming the driver id) when there is none.
  TipoBanco TipoExigido() const;
  // Sets the driver id of the kind.
  void SetTipo(TipoBanco tipo);

  // The driver parameter list, "Name=Value" lines. Rebuilt at every switch
  // to connected; whatever was put into it before is discarded.
  const std::vector<std::string>& Params() const { return params_; }
  std::vector<std::string>& Params() { return params_; }

  // Host, colon, database. Setting it splits it into HostName and Database.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& value);

  const std::string& HostName() const { return FHostName; }
  void SetHostName(const std::string& v) { FHostName = v; }
  const std::string& Database() const { return FDatabase; }
  void SetDatabase(const std::string& v) { FDatabase = v; }
  const std::string& User() const { return FUser; }
  void SetUser(const std::string& v) { FUser = v; }
  // Kept in memory only; never logged.
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& v) { FPassword = v; }
  // The application user's name, written into SQL log lines.
  const std::string& NmUsuario() const { return FNmUsuario; }
  void SetNmUsuario(const std::string& v) { FNmUsuario = v; }
  // Reserved: nothing sets them.
  const std::string& NmMaquina() const { return FNmMaquina; }
  const std::string& NrIP() const { return FNrIP; }
  // 0 means the driver's default port.
  int Port() const { return FPort; }
  void SetPort(int v) { FPort = v; }
  // The link's protection (see TTICanal), given to the driver when the
  // connection opens.
  const TTICanal& Canal() const { return canal_; }
  void SetCanal(TTICanal v) { canal_ = std::move(v); }
  // Never prompts: kept for the settings that name it.
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool v) { loginPrompt_ = v; }

  // The statement logging flag. Writing the property only changes the flag;
  // statements are logged only when it is set and DadosGravaLog exists, which
  // SetGravaLog(true) brings about.
  bool GravaLog() const { return FGravaLog; }
  void SetGravaLogFlag(bool v) { FGravaLog = v; }
  void SetGravaLog(bool value);
  const TTIGravaLog* DadosGravaLog() const { return FDadosGravaLog.get(); }

  // Switching on: rebuild the parameters and mapping rules, then open (the
  // driver's error reaches the caller unchanged; the connection stays
  // closed). Switching off: GravaLog := false, close the open queries, apply
  // the disconnect action to an open transaction, close.
  bool Connected() const { return conexao_ != nullptr; }
  void SetConnected(bool value);
  // A number of its own for every time the connection opened (0 before the
  // first): what a caller learnt from the server on one connection, the
  // catalogue's answers say, is not taken for the next one.
  std::uint64_t Sessao() const { return sessao_; }

  // Copies the settings of a parent connection and connects.
  void GetDatabase(const TTICustomDatabase* ADatabase);

  // The transaction object used by default (not owned).
  TTICustomTransaction* Transaction() const { return transacao_; }
  void SetTransaction(TTICustomTransaction* t);
  // The connection's own transaction options (used when no Transaction is set).
  TFDTxOptions& TxOptions() { return txOptions_; }
  const TFDTxOptions& TxOptions() const { return txOptions_; }

  // The mapping rules in force (installed at connect), and whether they are
  // the connection's own.
  const std::vector<RegraMapeamento>& MapRules() const { return mapRules_; }
  bool OwnMapRules() const { return ownMapRules_; }

  // The connection's one transaction. CommitRetaining and RollbackRetaining
  // keep a transaction open; with none open they do nothing.
  bool InTransaction() const;
  void StartTransaction();
  void Commit();
  void Rollback();
  void CommitRetaining();
  void RollbackRetaining();
  // Whether a statement was executed (ExecSQL, TryExecSQL) since the
  // transaction last ended, by a commit or a roll-back, retaining or not:
  // whether there may be work a roll-back would undo. (After a failed
  // statement on PostgreSQL, which rolls the transaction back, it stays set.)
  bool AlteracoesPendentes() const { return alteracoesPendentes_; }
  // How many commits, retaining or not, have succeeded on this component:
  // a caller that sees it moved, with nothing pending since, knows that
  // everything it had done is durable without committing again.
  std::uint64_t Confirmacoes() const { return confirmacoes_; }

  // The server's product and version as it reported them at connect
  // ("PostgreSQL 15.8", "Firebird 4.0.5"); empty while closed, or when the
  // driver does not know (Oracle).
  std::string VersaoServidor() const;

  TTILimitesTempo& LimitesTempo() { return limites_; }
  const TTILimitesTempo& LimitesTempo() const { return limites_; }

 private:
  friend class TTICustomQuery;
  friend class TTIQuery;
  friend class TTICustomTransaction;

  // The open driver connection; a closed connection is switched on first.
  drivers::Conexao& conexao();
  const TFDTxOptions& opcoesEmVigor() const;
  // Starts the transaction a statement needs (AutoStart); true when it did.
  bool preparaTransacao(const std::string& sql);
  // Runs an executed statement under the transaction options.
  void executa(const std::string& sql, std::chrono::milliseconds limite);
  // Runs a statement with no transaction open (TTIQuery::ExecSQLSemTransacao).
  void executaSemTransacao(const std::string& sql, std::chrono::milliseconds limite);
  // The query component's handling of a failed statement, which the driver
  // gives (drivers::Conexao): before an executed statement, after a failed
  // one, and one attempt of a statement that may be tried again.
  void preparaExecucao();
  void aposFalhaNaTransacao();
  void executaTentativa(const std::function<void()>& tentativa);
  void fechaConsultas();
  void fecha(bool podeLancar);

  std::string driverName_;
  std::optional<TipoBanco> tipo_;
  std::vector<std::string> params_;
  std::string FDatabaseName;
  std::string FHostName;
  std::string FDatabase;
  std::string FUser;
  std::string FPassword;
  std::string FNmUsuario;
  std::string FNmMaquina;
  std::string FNrIP;
  bool FGravaLog = false;
  int FPort = 0;
  TTICanal canal_;
  std::unique_ptr<TTIGravaLog> FDadosGravaLog;
  bool loginPrompt_ = true;

  TFDTxOptions txOptions_;
  TTICustomTransaction* transacao_ = nullptr;
  std::vector<TTICustomTransaction*> transacoes_;  // attached through SetConnection
  std::vector<TTICustomQuery*> consultas_;         // queries whose Database this is
  std::vector<RegraMapeamento> mapRules_;
  bool ownMapRules_ = false;
  bool alteracoesPendentes_ = false;
  std::uint64_t sessao_ = 0;
  std::uint64_t confirmacoes_ = 0;
  TTILimitesTempo limites_;
  std::unique_ptr<drivers::Conexao> conexao_;
};

class TTIDatabase : public TTICustomDatabase {};

// The parameter lines that switching a connection on installs, after the
// driver id line, for these property values; the link's protection last,
// those of the kind only (PostgreSQL: SSLMode, SSLRootCert, ChannelBinding;
// Firebird: WireCrypt), each when set.
std::vector<std::string> ParametrosConexao(const std::string& driverId, const std::string& hostName,
                                           const std::string& database, const std::string& user,
                                           const std::string& password, int port, const TTICanal& canal = {});

// The machine's computer name (short network name, at most 15 characters);
// empty when it cannot be read.
std::string NomeComputador();
// The machine's first IPv4 address (a loopback one only when there is no
// other), dotted; empty when there is none.
std::string IPLocal();

}  // namespace norva::db
