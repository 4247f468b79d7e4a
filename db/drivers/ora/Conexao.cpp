#include "db/drivers/ora/Conexao.h"

#include "db/drivers/ora/Cursor.h"

#include <algorithm>
#include <limits>

namespace norva::db::drivers::ora {
namespace {

constexpr sb4 kCancelada = 1013;     // ORA-01013: user requested cancel of current operation
constexpr sb4 kTempoDeChamada = 3156;  // ORA-03156: OCI call timed out
constexpr sb4 kTruncamento = 24345;  // ORA-24345: the fetch's own note of a truncated column

// Messages kept until someone listens, at most this many.
constexpr std::size_t kAvisosGuardados = 100;

bool enlacePerdido(sb4 numero) {
  return std::find(std::begin(kErrosDeEnlace), std::end(kErrosDeEnlace), numero) != std::end(kErrosDeEnlace);
}

ErroPtr alocaErro(const Api& a, OCIEnv* env) {
  OCIError* e = nullptr;
  a.OCIHandleAlloc(env, reinterpret_cast<void**>(&e), oci::HTYPE_ERROR, 0, nullptr);
  return ErroPtr(e, LiberaHandle{a.OCIHandleFree, oci::HTYPE_ERROR});
}

std::string instrucaoDoIsolamento(Isolamento isolamento, bool somenteLeitura) {
  // Oracle takes either an isolation level or READ ONLY (which reads as of
  // the transaction's start).
  if (somenteLeitura) return "SET TRANSACTION READ ONLY";
  switch (isolamento) {
    case Isolamento::LeituraConfirmada: return "SET TRANSACTION ISOLATION LEVEL READ COMMITTED";
    case Isolamento::Instantaneo:
    case Isolamento::Serializavel: break;
  }
  return "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE";
}

}  // namespace

ConexaoOra::ConexaoOra(const Api& api, AmbientePtr env, ErroPtr err, SessaoPtr svc, std::vector<std::string> avisos)
    : api_(api),
      env_(std::move(env)),
      err_(std::move(err)),
      errCancela_(alocaErro(api, env_.get())),
      svc_(std::move(svc)),
      avisosGuardados_(std::move(avisos)),
      vigia_([this] { api_.OCIBreak(svc_.get(), errCancela_.get()); }) {}

ConexaoOra::~ConexaoOra() {
  // A lost connection has no transaction on the server to roll back; its
  // handles are still the client's, and logging off frees them.
  poeTempoDeChamada(kPrazoSemLimite);
  if (!perdida_) api_.OCITransRollback(svc_.get(), err_.get(), oci::DEFAULT);
}

void ConexaoOra::preparaSessao() {
  // The client answers an attribute it does not know (before 18c) with an error.
  ub4 ms = static_cast<ub4>(kPrazoSemLimite.count());
  comTempoDeChamada_ = api_.OCIAttrSet(svc_.get(), oci::HTYPE_SVCCTX, &ms, 0, oci::ATTR_CALL_TIMEOUT, err_.get()) ==
                       oci::SUCCESS;
  tempoDeChamada_ = ms;
  executaInterna(
      "ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'DD/MM/YYYY HH24:MI:SS' "
      "NLS_TIMESTAMP_FORMAT = 'DD/MM/YYYY HH24:MI:SS.FF' NLS_TIMESTAMP_TZ_FORMAT = 'DD/MM/YYYY HH24:MI:SS.FF TZH:TZM'");
}

void ConexaoOra::recebeAvisos(std::function<void(const std::string&)> avisos) {
  avisos_ = std::move(avisos);
  if (!avisos_) return;
  const auto guardados = std::move(avisosGuardados_);
  avisosGuardados_.clear();
  for (const auto& a : guardados) repassa(a);
}

void ConexaoOra::repassa(const std::string& aviso) {
  try {
    if (avisos_) avisos_(aviso);
    else if (avisosGuardados_.size() < kAvisosGuardados) avisosGuardados_.push_back(aviso);
  } catch (...) {
    // a warning that cannot be logged is dropped: it must not fail the statement
  }
}

void ConexaoOra::repassaAvisos() {
  for (const auto& d : diagnosticos(err_.get(), oci::HTYPE_ERROR)) {
    // A truncated column is the cursor's to raise, as an error.
    if (d.numero != kTruncamento && !d.texto.empty()) repassa(d.texto);
  }
}

void ConexaoOra::poeTempoDeChamada(Limite limite) noexcept {
  if (!comTempoDeChamada_) return;
  ub4 ms = static_cast<ub4>(
      std::clamp<std::int64_t>(limite.count(), 0, std::numeric_limits<ub4>::max()));
  if (ms == tempoDeChamada_) return;
  if (api_.OCIAttrSet(svc_.get(), oci::HTYPE_SVCCTX, &ms, 0, oci::ATTR_CALL_TIMEOUT, err_.get()) == oci::SUCCESS)
    tempoDeChamada_ = ms;
}

void ConexaoOra::exigeViva(const std::string& sql) const {
  if (perdida_) throw EDatabaseError(perda_, codigoPerda_, sql);
}

sword ConexaoOra::chama(const std::string& sql, Limite limite, bool daInstrucao,
                        const std::function<sword()>& chamada) {
  exigeViva(sql);
  poeTempoDeChamada(daInstrucao && limite.count() <= 0 ? kPrazoInstrucaoSemLimite : limite);
  const bool vigiada = !comTempoDeChamada_ && daInstrucao && limite.count() > 0;
  if (vigiada) vigia_.arma(limite);
  const sword r = chamada();
  const bool disparou = vigiada && vigia_.desarma();
  if (r == oci::SUCCESS || r == oci::NO_DATA) return r;
  if (r == oci::SUCCESS_WITH_INFO) {
    repassaAvisos();
    return r;
  }
  const auto d = diagnosticos(err_.get(), oci::HTYPE_ERROR);
  const sb4 numero = d.empty() ? 0 : d.front().numero;
  if (enlacePerdido(numero)) {
    perdida_ = true;
    perda_ = "Conexão com o servidor Oracle perdida: " + d.front().texto + "; a conexão foi abandonada";
    codigoPerda_ = codigoOra(numero);
    if (daInstrucao && limite.count() > 0 && numero == kTempoDeChamada)
      throw EDatabaseError(mensagemTempoLimite(limite) + " pelo cliente Oracle (" + d.front().texto +
                               "); a conexão foi abandonada",
                           kCodigoTempoLimite, sql);
    throw EDatabaseError(perda_, codigoPerda_, sql);
  }
  if (disparou && numero == kCancelada) throw EDatabaseError(mensagemTempoLimite(limite), kCodigoTempoLimite, sql);
  throw erro(err_.get(), r, sql);
}

void ConexaoOra::iniciaTransacao(Isolamento isolamento, bool somenteLeitura) {
  isolamento_ = isolamento;
  somenteLeitura_ = somenteLeitura;
  reaplicar_ = false;
  executaInterna(instrucaoDoIsolamento(isolamento, somenteLeitura));
  ativa_ = true;
}

void ConexaoOra::reaplicaIsolamento() {
  if (!reaplicar_) return;
  executaInterna(instrucaoDoIsolamento(isolamento_, somenteLeitura_));
  reaplicar_ = false;
}

void ConexaoOra::commit() {
  chama("COMMIT", kPrazoSemLimite, false, [&] { return api_.OCITransCommit(svc_.get(), err_.get(), oci::DEFAULT); });
  ativa_ = false;
  reaplicar_ = false;
}

void ConexaoOra::rollback() {
  ativa_ = false;
  reaplicar_ = false;
  chama("ROLLBACK", kPrazoSemLimite, false,
        [&] { return api_.OCITransRollback(svc_.get(), err_.get(), oci::DEFAULT); });
}

void ConexaoOra::commitRetaining() {
  commit();
  ativa_ = true;
  reaplicar_ = true;
}

void ConexaoOra::rollbackRetaining() {
  rollback();
  ativa_ = true;
  reaplicar_ = true;
}

void ConexaoOra::criaSavepoint(const std::string& nome) {
  reaplicaIsolamento();
  executaInterna("SAVEPOINT " + nome);
}
void ConexaoOra::voltaAoSavepoint(const std::string& nome) { executaInterna("ROLLBACK TO SAVEPOINT " + nome); }
void ConexaoOra::liberaSavepoint(const std::string&) {}  // Oracle releases savepoints at the transaction's end

OCIStmt* ConexaoOra::prepara(const std::string& sql) {
  OCIStmt* st = nullptr;
  chama(sql, kPrazoSemLimite, false, [&] {
    return api_.OCIStmtPrepare2(svc_.get(), &st, err_.get(), reinterpret_cast<const OraText*>(sql.data()),
                                static_cast<ub4>(sql.size()), nullptr, 0, oci::NTV_SYNTAX, oci::DEFAULT);
  });
  return st;
}

ub2 ConexaoOra::tipoDaInstrucao(OCIStmt* st) const {
  ub2 tipo = 0;
  api_.OCIAttrGet(st, oci::HTYPE_STMT, &tipo, nullptr, oci::ATTR_STMT_TYPE, err_.get());
  return tipo;
}

void ConexaoOra::roda(OCIStmt* st, ub4 linhas, Limite limite, bool daInstrucao, const std::string& sql) {
  chama(sql, limite, daInstrucao, [&] {
    return api_.OCIStmtExecute(svc_.get(), st, err_.get(), linhas, 0, nullptr, nullptr, oci::DEFAULT);
  });
}

void ConexaoOra::libera(OCIStmt* st) noexcept { api_.OCIStmtRelease(st, err_.get(), nullptr, 0, oci::DEFAULT); }

void ConexaoOra::executaUmaVez(const std::string& sql, Limite limite, bool daInstrucao) {
  OCIStmt* st = prepara(sql);
  try {
    roda(st, tipoDaInstrucao(st) == oci::STMT_SELECT ? 0 : 1, limite, daInstrucao, sql);
  } catch (...) {
    libera(st);
    throw;
  }
  libera(st);
}

void ConexaoOra::executaInterna(const std::string& sql) { executaUmaVez(sql, kPrazoSemLimite, false); }

void ConexaoOra::executa(const std::string& sql, Limite limite) {
  exigeViva(sql);
  reaplicaIsolamento();
  executaUmaVez(sql, limite, true);
}

std::unique_ptr<Cursor> ConexaoOra::abre(const std::string& sql, Limite limite) {
  exigeViva(sql);
  reaplicaIsolamento();
  auto cursor = std::make_unique<CursorOra>(*this, prepara(sql), sql, limite);
  OCIStmt* st = cursor->instrucao();
  if (tipoDaInstrucao(st) != oci::STMT_SELECT) {
    // Run as any statement (a query component opens what it is given), and
    // then said to have no rows to read.
    roda(st, 1, limite, true, sql);
    throw EDatabaseError("A instrução não devolve um conjunto de resultados", kCodigoUso, sql);
  }
  // Rows come kLinhasAdiantadas a round trip, bounded by memory for wide
  // rows. A client that refused either would still read them, one by one.
  ub4 linhas = kLinhasAdiantadas;
  ub4 memoria = kMemoriaAdiantada;
  api_.OCIAttrSet(st, oci::HTYPE_STMT, &linhas, 0, oci::ATTR_PREFETCH_ROWS, err_.get());
  api_.OCIAttrSet(st, oci::HTYPE_STMT, &memoria, 0, oci::ATTR_PREFETCH_MEMORY, err_.get());
  roda(st, 0, limite, true, sql);
  cursor->define();
  return cursor;
}

}  // namespace norva::db::drivers::ora

namespace norva::db::drivers {

namespace {

// The address OCILogon2 is given. A plain service name with a host becomes
// a connect descriptor with a connect time-out (an easy-connect address has
// that option only on recent clients); a TNS name, an easy-connect address
// or a descriptor of its own goes as written.
std::string enderecoOra(const Parametros& p) {
  const std::string banco = p.valor("Database");
  const std::string servidor = p.valor("Server");
  if (servidor.empty() || banco.find('/') != std::string::npos || banco.find('(') != std::string::npos) return banco;
  const std::string porta = p.valor("Port").empty() ? "1521" : p.valor("Port");
  return "(DESCRIPTION=(CONNECT_TIMEOUT=" + std::to_string(ora::kSegundosParaConectar) +
         ")(ADDRESS=(PROTOCOL=TCP)(HOST=" + servidor + ")(PORT=" + porta + "))(CONNECT_DATA=(SERVICE_NAME=" + banco +
         ")))";
}

}  // namespace

// Oracle keeps the server's own rule for a locked row (it is waited for),
// under the statement's limit: nothing of `opcoes` applies.
std::unique_ptr<Conexao> conectaOra(const Parametros& p, const OpcoesConexao& /*opcoes*/) {
  using namespace ora;
  const Api& a = api();  // raises, naming the library, when it is missing
  OCIEnv* criado = nullptr;
  const sword r = a.OCIEnvNlsCreate(&criado, oci::THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                    oci::AL32UTF8, oci::AL32UTF8);
  AmbientePtr env(criado, LiberaHandle{a.OCIHandleFree, oci::HTYPE_ENV});
  if ((r != oci::SUCCESS && r != oci::SUCCESS_WITH_INFO) || !env) {
    // The reason (a character set or time zone file the client cannot
    // load, for one) is in the environment handle, when there is one.
    const auto d = diagnosticos(env.get(), oci::HTYPE_ENV);
    if (d.empty()) throw EDatabaseError("Não foi possível iniciar o ambiente OCI", "ORA-ENV");
    throw EDatabaseError("Não foi possível iniciar o ambiente OCI: " + d.front().texto, codigoOra(d.front().numero));
  }
  ErroPtr err = alocaErro(a, env.get());

  const std::string banco = enderecoOra(p);
  const std::string usuario = p.valor("User_name");
  const std::string senha = p.valor("Password");
  OCISvcCtx* logado = nullptr;
  const sword rl =
      a.OCILogon2(env.get(), err.get(), &logado, reinterpret_cast<const OraText*>(usuario.data()),
                  static_cast<ub4>(usuario.size()), reinterpret_cast<const OraText*>(senha.data()),
                  static_cast<ub4>(senha.size()), reinterpret_cast<const OraText*>(banco.data()),
                  static_cast<ub4>(banco.size()), oci::DEFAULT);
  if (rl != oci::SUCCESS && rl != oci::SUCCESS_WITH_INFO) throw erro(err.get(), rl, {});
  SessaoPtr svc(logado, Desconecta{&a, err.get()});
  // ORA-28002 (the password expires in a few days) comes here, long before
  // ORA-28001 refuses the logon: the operator must hear of it.
  std::vector<std::string> avisos;
  if (rl == oci::SUCCESS_WITH_INFO)
    for (const auto& d : diagnosticos(err.get(), oci::HTYPE_ERROR)) avisos.push_back(d.texto);
  auto c = std::make_unique<ConexaoOra>(a, std::move(env), std::move(err), std::move(svc), std::move(avisos));
  c->preparaSessao();
  return c;
}

}  // namespace norva::db::drivers
