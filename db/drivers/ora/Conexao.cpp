#include "db/drivers/ora/Conexao.h"

#include "db/drivers/ora/Cursor.h"

namespace norva::db::drivers::ora {

ConexaoOra::ConexaoOra(const Api& api, OCIEnv* env, OCIError* err, OCISvcCtx* svc)
    : api_(api), env_(env), err_(err), svc_(svc), vigia_([this] { api_.OCIBreak(svc_, errCancela_); }) {
  api_.OCIHandleAlloc(env_, reinterpret_cast<void**>(&errCancela_), oci::HTYPE_ERROR, 0, nullptr);
}

ConexaoOra::~ConexaoOra() {
  api_.OCITransRollback(svc_, err_, oci::DEFAULT);
  api_.OCILogoff(svc_, err_);
  api_.OCIHandleFree(errCancela_, oci::HTYPE_ERROR);
  api_.OCIHandleFree(err_, oci::HTYPE_ERROR);
  api_.OCIHandleFree(env_, oci::HTYPE_ENV);
}

void ConexaoOra::iniciaTransacao(Isolamento isolamento, bool somenteLeitura) {
  // Oracle takes either an isolation level or READ ONLY (which reads as of
  // the transaction's start).
  if (somenteLeitura) {
    executa("SET TRANSACTION READ ONLY", Limite{0});
    ativa_ = true;
    return;
  }
  switch (isolamento) {
    case Isolamento::LeituraConfirmada: executa("SET TRANSACTION ISOLATION LEVEL READ COMMITTED", Limite{0}); break;
    case Isolamento::Instantaneo:
    case Isolamento::Serializavel: executa("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", Limite{0}); break;
  }
  ativa_ = true;
}

void ConexaoOra::commit() {
  const sword r = api_.OCITransCommit(svc_, err_, oci::DEFAULT);
  if (r != oci::SUCCESS && r != oci::SUCCESS_WITH_INFO) throw erro(err_, r, "COMMIT");
  ativa_ = false;
}

void ConexaoOra::rollback() {
  const sword r = api_.OCITransRollback(svc_, err_, oci::DEFAULT);
  ativa_ = false;
  if (r != oci::SUCCESS && r != oci::SUCCESS_WITH_INFO) throw erro(err_, r, "ROLLBACK");
}

void ConexaoOra::commitRetaining() {
  commit();
  ativa_ = true;
}

void ConexaoOra::rollbackRetaining() {
  rollback();
  ativa_ = true;
}

void ConexaoOra::criaSavepoint(const std::string& nome) { executa("SAVEPOINT " + nome, Limite{0}); }
void ConexaoOra::voltaAoSavepoint(const std::string& nome) { executa("ROLLBACK TO SAVEPOINT " + nome, Limite{0}); }
void ConexaoOra::liberaSavepoint(const std::string&) {}  // Oracle releases savepoints at the transaction's end

OCIStmt* ConexaoOra::prepara(const std::string& sql) {
  OCIStmt* st = nullptr;
  const sword r = api_.OCIStmtPrepare2(svc_, &st, err_, reinterpret_cast<const OraText*>(sql.data()),
                                       static_cast<ub4>(sql.size()), nullptr, 0, oci::NTV_SYNTAX, oci::DEFAULT);
  if (r != oci::SUCCESS && r != oci::SUCCESS_WITH_INFO) throw erro(err_, r, sql);
  return st;
}

void ConexaoOra::roda(OCIStmt* st, ub4 linhas, Limite limite, const std::string& sql) {
  if (limite.count() > 0) vigia_.arma(limite);
  const sword r = api_.OCIStmtExecute(svc_, st, err_, linhas, 0, nullptr, nullptr, oci::DEFAULT);
  const bool disparou = limite.count() > 0 && vigia_.desarma();
  if (disparou) api_.OCIReset(svc_, err_);
  if (r != oci::SUCCESS && r != oci::SUCCESS_WITH_INFO && r != oci::NO_DATA) {
    if (disparou) throw EDatabaseError(mensagemTempoLimite(limite), kCodigoTempoLimite, sql);
    throw erro(err_, r, sql);
  }
}

void ConexaoOra::libera(OCIStmt* st) { api_.OCIStmtRelease(st, err_, nullptr, 0, oci::DEFAULT); }

void ConexaoOra::executa(const std::string& sql, Limite limite) {
  OCIStmt* st = prepara(sql);
  try {
    ub2 tipo = 0;
    api_.OCIAttrGet(st, oci::HTYPE_STMT, &tipo, nullptr, oci::ATTR_STMT_TYPE, err_);
    roda(st, tipo == oci::STMT_SELECT ? 0 : 1, limite, sql);
  } catch (...) {
    libera(st);
    throw;
  }
  libera(st);
}

std::unique_ptr<Cursor> ConexaoOra::abre(const std::string& sql, Limite limite) {
  auto cursor = std::make_unique<CursorOra>(*this, prepara(sql), sql);
  roda(cursor->instrucao(), 0, limite, sql);
  cursor->define();
  return cursor;
}

}  // namespace norva::db::drivers::ora

namespace norva::db::drivers {

// Oracle keeps the server's own rule for a locked row (it is waited for),
// under the statement's limit: nothing of `opcoes` applies.
std::unique_ptr<Conexao> conectaOra(const Parametros& p, const OpcoesConexao& /*opcoes*/) {
  using namespace ora;
  const Api& a = api();  // raises, naming the library, when it is missing
  OCIEnv* env = nullptr;
  sword r = a.OCIEnvNlsCreate(&env, oci::THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, oci::AL32UTF8,
                              oci::AL32UTF8);
  if (r != oci::SUCCESS || env == nullptr) throw EDatabaseError("Não foi possível iniciar o ambiente OCI", "ORA-ENV");
  OCIError* err = nullptr;
  a.OCIHandleAlloc(env, reinterpret_cast<void**>(&err), oci::HTYPE_ERROR, 0, nullptr);

  // A plain service or TNS name connects as given; a host turns it into an
  // easy-connect address.
  std::string banco = p.valor("Database");
  const std::string servidor = p.valor("Server");
  if (!servidor.empty() && banco.find('/') == std::string::npos && banco.find('(') == std::string::npos) {
    banco = "//" + servidor + (p.valor("Port").empty() ? "" : ":" + p.valor("Port")) + "/" + banco;
  }
  const std::string usuario = p.valor("User_name");
  const std::string senha = p.valor("Password");
  OCISvcCtx* svc = nullptr;
  r = a.OCILogon2(env, err, &svc, reinterpret_cast<const OraText*>(usuario.data()), static_cast<ub4>(usuario.size()),
                  reinterpret_cast<const OraText*>(senha.data()), static_cast<ub4>(senha.size()),
                  reinterpret_cast<const OraText*>(banco.data()), static_cast<ub4>(banco.size()), oci::DEFAULT);
  if (r != oci::SUCCESS && r != oci::SUCCESS_WITH_INFO) {
    EDatabaseError e = erro(err, r, {});
    a.OCIHandleFree(err, oci::HTYPE_ERROR);
    a.OCIHandleFree(env, oci::HTYPE_ENV);
    throw e;
  }
  auto c = std::make_unique<ConexaoOra>(a, env, err, svc);
  c->executa(
      "ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' "
      "NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF3'",
      Limite{0});
  return c;
}

}  // namespace norva::db::drivers
