#include "db/drivers/pg/Conexao.h"

#include "base/Texto.h"
#include "db/drivers/pg/Cursor.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace norva::db::drivers::pg {
namespace {

// A statement can be read through a cursor when it is a query; a select that
// locks rows cannot be held past a commit, so it is read whole instead.
bool lidoPorCursor(const std::string& sql) {
  std::size_t i = 0;
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
  std::string inicio = base::asciiUpper(std::string_view(sql).substr(i, 7));
  const bool consulta = inicio.starts_with("SELECT") || inicio.starts_with("WITH") || inicio.starts_with("VALUES");
  if (!consulta) return false;
  const std::string tudo = base::asciiUpper(sql);
  return tudo.find("FOR UPDATE") == std::string::npos && tudo.find("FOR SHARE") == std::string::npos &&
         tudo.find("FOR NO KEY") == std::string::npos && tudo.find("FOR KEY SHARE") == std::string::npos;
}

// Whether a statement leaves every definition as it was: a query or a
// change of rows. Anything else (CREATE, ALTER, DROP, SET search_path, a
// CALL) may change what the same select text returns.
bool guardaDefinicoes(const std::string& sql) {
  std::size_t i = 0;
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
  std::size_t j = i;
  while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
  const std::string palavra = base::asciiUpper(std::string_view(sql).substr(i, j - i));
  return palavra == "SELECT" || palavra == "WITH" || palavra == "VALUES" || palavra == "INSERT" ||
         palavra == "UPDATE" || palavra == "DELETE";
}

// The savepoint that keeps the cursors of an uncommitted transaction.
const std::string kMarcoLeitura = "norva_leitura";
// The savepoint around a batch asked for ahead.
const std::string kMarcoAntecipacao = "norva_antecipa";
// The savepoint around one attempt of a statement that may be tried again.
const std::string kMarcoTentativa = "norva_tentativa";

// How long to wait for the answer to a message run under the server limit
// `limite` (ms; 0 none, -1 unknown).
Limite espera(std::int64_t limite) {
  return limite > 0 ? Limite{limite} + ConexaoPG::kFolga : ConexaoPG::kSemLimite;
}

bool falhou(const PGresult* r) {
  const auto st = PQresultStatus(r);
  return st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR ||
         st == PGRES_PIPELINE_ABORTED;
}

bool codigoE(const PGresult* r, const char* codigo) {
  const char* estado = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  return estado != nullptr && std::strcmp(estado, codigo) == 0;
}

// Closes of finished cursors that may wait for a later statement, at most
// this many: a few selects' closes then go as one.
constexpr std::size_t kFechamentosEmEspera = 32;

// Messages kept until someone listens, at most this many.
constexpr std::size_t kAvisosGuardados = 100;

}  // namespace

ConexaoPG::ConexaoPG(ConexaoPtr c) : c_(std::move(c)) {
  // libpq prints notices on stderr, where a service's go unread.
  PQsetNoticeReceiver(c_.get(), &ConexaoPG::recebeAviso, this);
}

void ConexaoPG::recebeAviso(void* arg, const PGresult* r) noexcept {
  try {
    auto* self = static_cast<ConexaoPG*>(arg);
    std::string m = umaLinha(PQresultErrorMessage(r));
    if (m.empty()) return;
    if (self->avisos_) self->avisos_(m);
    else if (self->avisosGuardados_.size() < kAvisosGuardados) self->avisosGuardados_.push_back(std::move(m));
  } catch (...) {
    // a notice that cannot be logged is dropped: it must not fail the statement
  }
}

void ConexaoPG::recebeAvisos(std::function<void(const std::string&)> avisos) {
  avisos_ = std::move(avisos);
  if (!avisos_) return;
  for (const auto& a : avisosGuardados_) {
    try {
      avisos_(a);
    } catch (...) {
      // as above
    }
  }
  avisosGuardados_.clear();
}

void ConexaoPG::estabelece(Relogio::time_point prazo) {
  PGconn* c = c_.get();
  // The verbose form is the only one in which a refusal's SQLSTATE reaches
  // the client before the connection exists.
  PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
  if (PQstatus(c) == CONNECTION_BAD) throw erroDeConexao(PQerrorMessage(c));
  for (auto st = PGRES_POLLING_WRITING; st != PGRES_POLLING_OK; st = PQconnectPoll(c)) {
    if (st == PGRES_POLLING_FAILED) throw erroDeConexao(PQerrorMessage(c));
    if (!aguarda(c, st == PGRES_POLLING_READING ? POLLIN : POLLOUT, prazo))
      throw EDatabaseError("O servidor PostgreSQL não completou a conexão a tempo (sem resposta)", "08001");
  }
  PQsetErrorVerbosity(c, PQERRORS_DEFAULT);
  if (PQsetnonblocking(c, 1) != 0) throw erro(c, nullptr, {});

  // Values are quoted by doubling quotes only: with standard_conforming_strings
  // off a backslash would escape a quote, and a value could end its literal.
  // A server (or a pooler before it) that did not take the session setting is
  // refused.
  const char* padrao = PQparameterStatus(c, "standard_conforming_strings");
  if (padrao == nullptr || std::strcmp(padrao, "on") != 0)
    throw EDatabaseError("O servidor PostgreSQL não aceitou standard_conforming_strings=on na sessão: "
                         "sem ela os textos entre aspas não são seguros, e a conexão é recusada",
                         "08001");
  // The oldest server the driver is tested on is 10; an older one is
  // refused rather than run on unknown ground.
  const char* versao = PQparameterStatus(c, "server_version");
  versao_ = versao == nullptr ? std::string() : versao;
  int principal = 0;
  std::from_chars(versao_.data(), versao_.data() + versao_.size(), principal);
  principal_ = principal;
  if (principal_ < kVersaoMinima)
    throw EDatabaseError("O servidor PostgreSQL " + (versao_.empty() ? std::string("(versão não informada)") : versao_) +
                             " não é aceito: a versão mínima é a " + std::to_string(kVersaoMinima),
                         "0A000");
  limiteNoServidor_ = 0;  // set at connect
  limiteDaTransacao_ = 0;
}

std::string ConexaoPG::versaoServidor() const { return versao_.empty() ? std::string() : "PostgreSQL " + versao_; }

bool ConexaoPG::transacaoAtiva() {
  // A link that broke or was abandoned took its transaction with it, and the
  // server rolled its work back. It still counts as open here: a commit must
  // then fail with the link's error, not pass for the commit of a connection
  // that had nothing to commit (its caller would go on as if its work were
  // kept).
  try {
    recolheAntecipado();  // while a read is under way the server's state is not known
  } catch (...) {
    // a link that broke is told below; any other failure, by the next statement
  }
  if (abandonada_ || PQstatus(c_.get()) == CONNECTION_BAD) return transacaoAberta_;
  switch (PQtransactionStatus(c_.get())) {
    case PQTRANS_ACTIVE:
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR: return true;
    default: return false;
  }
}

void ConexaoPG::iniciaTransacao(Isolamento isolamento, bool somenteLeitura) {
  esqueceFormas();
  limiteDaTransacao_ = limiteNoServidor_;
  std::string inicio;
  switch (isolamento) {
    case Isolamento::LeituraConfirmada: inicio = "BEGIN ISOLATION LEVEL READ COMMITTED"; break;
    case Isolamento::Instantaneo: inicio = "BEGIN ISOLATION LEVEL REPEATABLE READ"; break;
    case Isolamento::Serializavel: inicio = "BEGIN ISOLATION LEVEL SERIALIZABLE"; break;
  }
  if (somenteLeitura) inicio += " READ ONLY";
  comando(inicio);
  inicioDaTransacao_ = std::move(inicio);
  transacaoAberta_ = true;
}

void ConexaoPG::commit() {
  confirma("COMMIT");
  transacaoAberta_ = false;
}

// Servers before 12 have no AND CHAIN: the commit and a BEGIN of the same
// kind go in one round trip. Should the BEGIN fail after the commit, the
// work is kept all the same, and the next statement begins a transaction.
void ConexaoPG::commitRetaining() {
  if (principal_ >= 12) confirma("COMMIT AND CHAIN");
  else confirma("COMMIT", inicioDaTransacao_);
}

void ConexaoPG::confirma(const std::string& sql, const std::string& reabre) {
  ResultadoPtr r;
  bool reaberta = false;
  try {
    exigeViva(sql);
    recolheAntecipado();
    // The waiting closes go first: a cursor still open at the commit would
    // have what is left of its rows copied aside by the server.
    std::vector<std::string> instrucoes;
    if (!aFechar_.empty() && PQtransactionStatus(c_.get()) == PQTRANS_INTRANS) instrucoes = fechamentos();
    const std::size_t fechando = instrucoes.size();
    instrucoes.push_back(sql);
    if (!reabre.empty()) instrucoes.push_back(reabre);
    auto resultados = troca(instrucoes, limiteNoServidor_, sql);
    if (resultados.size() != instrucoes.size()) throw erro(c_.get(), nullptr, sql);
    for (std::size_t i = 0; i < fechando; ++i)
      if (falhou(resultados[i].get()))
        throw EDatabaseError(std::string("Nada foi confirmado: o fechamento de uma consulta já lida falhou antes do commit: ") +
                                 erro(c_.get(), resultados[i].get(), instrucoes[i]).what(),
                             kTransacaoFalhou, instrucoes[i]);
    if (falhou(resultados[fechando].get())) throw erro(c_.get(), resultados[fechando].get(), sql);
    if (fechando > 0) aFechar_.clear();
    r = std::move(resultados[fechando]);
    reaberta = !reabre.empty() && !falhou(resultados.back().get());
  } catch (...) {
    // A commit that fails ends the transaction as a roll-back.
    if (!abandonada_) {
      desfezTransacao();
      limiteNoServidor_ = limiteDaTransacao_;
    }
    throw;
  }
  if (!reabre.empty() && !reaberta) transacaoAberta_ = false;
  // In a transaction that a failed statement spoiled, the server takes a
  // commit for a roll-back and says so only by its answer.
  if (const char* resposta = PQcmdStatus(r.get()); resposta != nullptr && std::strcmp(resposta, "ROLLBACK") == 0) {
    desfezTransacao();
    limiteNoServidor_ = limiteDaTransacao_;
    throw EDatabaseError("Nada foi confirmado: uma instrução anterior falhou e o PostgreSQL desfez a transação "
                         "em vez de confirmá-la",
                         kTransacaoFalhou, sql);
  }
  confirmouTransacao();
}

void ConexaoPG::rollback() {
  desfezTransacao();
  limiteNoServidor_ = limiteDaTransacao_;
  comando("ROLLBACK");
  transacaoAberta_ = false;
}

void ConexaoPG::rollbackRetaining() {
  desfezTransacao();
  limiteNoServidor_ = limiteDaTransacao_;
  if (principal_ >= 12) {
    comando("ROLLBACK AND CHAIN");
    return;
  }
  // As for the commit: the roll-back and a BEGIN of the same kind.
  auto resultados = troca({"ROLLBACK", inicioDaTransacao_}, limiteNoServidor_, "ROLLBACK");
  if (resultados.size() != 2) throw erro(c_.get(), nullptr, "ROLLBACK");
  if (falhou(resultados[0].get())) throw erro(c_.get(), resultados[0].get(), "ROLLBACK");
  if (falhou(resultados[1].get())) transacaoAberta_ = false;
}

void ConexaoPG::desfezTransacao() {
  esqueceFormas();
  for (auto& a : abertos_) {
    if (a.daTransacao) {
      a.desfeito = true;  // its object still reads what it holds, and asks to close
      a.daTransacao = false;
    }
  }
  std::erase_if(aFechar_, [](const Fechamento& f) { return f.daTransacao; });  // gone already
}

void ConexaoPG::confirmouTransacao() {
  esqueceFormas();
  for (auto& a : abertos_) a.daTransacao = false;
  for (auto& f : aFechar_) f.daTransacao = false;
  savepoints_.clear();
  limiteDaTransacao_ = limiteNoServidor_;
}

void ConexaoPG::criaSavepoint(const std::string& nome) {
  comando("SAVEPOINT " + nome);
  savepoints_.push_back({nome, proximoCursor_});
}

void ConexaoPG::voltaAoSavepoint(const std::string& nome) {
  comando("ROLLBACK TO SAVEPOINT " + nome);
  esqueceFormas();  // locks taken after the savepoint are released with it
  limiteNoServidor_ = -1;  // a limit set after the savepoint is undone with it
  // The server drops the cursors declared after the savepoint; a close
  // waiting for one of them would fail the statement it went with.
  const auto s = std::find_if(savepoints_.rbegin(), savepoints_.rend(), [&](const Savepoint& x) { return x.nome == nome; });
  if (s == savepoints_.rend()) return;
  const std::uint64_t marca = s->ultimoCursor;
  savepoints_.erase(s.base(), savepoints_.end());  // the later ones are gone; this one stays
  for (auto& a : abertos_) {
    if (a.daTransacao && a.numero > marca) {
      a.desfeito = true;
      a.daTransacao = false;
    }
  }
  std::erase_if(aFechar_, [&](const Fechamento& f) { return f.daTransacao && f.numero > marca; });
}

void ConexaoPG::liberaSavepoint(const std::string& nome) {
  comando("RELEASE SAVEPOINT " + nome);
  const auto s = std::find_if(savepoints_.rbegin(), savepoints_.rend(), [&](const Savepoint& x) { return x.nome == nome; });
  if (s != savepoints_.rend()) savepoints_.erase(std::prev(s.base()), savepoints_.end());
}

// A failed statement spoils the whole transaction here (every later
// statement fails with 25P02 until a roll-back): see Driver.h.
void ConexaoPG::preparaExecucao(Isolamento isolamento, bool somenteLeitura) {
  if (!transacaoAtiva()) iniciaTransacao(isolamento, somenteLeitura);
}

void ConexaoPG::aposFalhaNaTransacao() {
  if (transacaoAtiva()) rollbackRetaining();
}

// The savepoint is not a round trip of its own: the attempt's statement
// takes it first in its pipeline and releases it last (envia), so a change
// tried this way costs what it would alone, and a failure still finds the
// savepoint there to go back to. An attempt is one statement; a further one
// in the same attempt would take a savepoint of its own.
void ConexaoPG::executaTentativa(const std::function<void()>& tentativa) {
  tentativa_ = Tentativa::pedida;
  try {
    tentativa();
  } catch (...) {
    const bool tomada = tentativa_ == Tentativa::tomada;
    tentativa_ = Tentativa::nenhuma;
    // Nothing to go back to when the statement never got past the savepoint.
    if (tomada) {
      try {
        voltaAoSavepoint(kMarcoTentativa);
      } catch (...) {
        // the attempt's own error is the one reported
      }
    }
    throw;
  }
  tentativa_ = Tentativa::nenhuma;
}

ResultadoPtr ConexaoPG::comando(const std::string& sql) {
  auto resultados = troca({sql}, limiteNoServidor_, sql);
  for (auto& r : resultados)
    if (falhou(r.get())) throw erro(c_.get(), r.get(), sql);
  if (resultados.empty()) throw erro(c_.get(), nullptr, sql);
  return std::move(resultados.back());
}

void ConexaoPG::executa(const std::string& sql, Limite limite) {
  vigiaDefinicoes(sql);
  envia({sql}, limite, sql);
}

void ConexaoPG::vigiaDefinicoes(const std::string& sql) {
  if (!guardaDefinicoes(sql)) esqueceFormas();
}

int ConexaoPG::primeiroLote(const std::string& sql) const {
  const auto f = formas_.find(sql);
  return f == formas_.end() ? kPrimeiroLote : f->second;
}

void ConexaoPG::lembraForma(const std::string& sql, const CursorPG& cursor) {
  // Only what the open transaction's locks vouch for (see formas_).
  if (!transacaoAberta_ || PQtransactionStatus(c_.get()) != PQTRANS_INTRANS) return;
  const int linhas = cursor.primeiroLoteDaForma();
  if (linhas <= kPrimeiroLote) {
    formas_.erase(sql);
    return;
  }
  if (formas_.size() >= kFormasGuardadas && !formas_.contains(sql)) formas_.clear();
  formas_[sql] = linhas;
}

void ConexaoPG::executaForaDeTransacao(const std::string& sql, Limite limite) {
  if (transacaoAtiva())
    throw EDatabaseError("Há uma transação ativa: a instrução não pode ser executada fora dela", kCodigoUso, sql);
  envia({sql}, limite, sql, false, true);
}

std::unique_ptr<Cursor> ConexaoPG::abre(const std::string& sql, Limite limite) {
  if (!lidoPorCursor(sql)) {
    vigiaDefinicoes(sql);
    auto r = std::move(envia({sql}, limite, sql).back());
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
      throw EDatabaseError("A instrução não devolve um conjunto de resultados", kCodigoUso, sql);
    return std::make_unique<CursorPG>(*this, std::string{}, std::move(r));
  }
  const std::uint64_t numero = ++proximoCursor_;
  std::string nome = "norva_c" + std::to_string(numero);
  // The line break ends a comment on the statement's last line.
  const bool naTransacao = transacaoAtiva();
  const int pedidas = primeiroLote(sql);
  auto r = std::move(envia({"DECLARE " + nome + " NO SCROLL CURSOR WITH HOLD FOR " + sql + "\n",
                            "FETCH FORWARD " + std::to_string(pedidas) + " FROM " + nome},
                           limite, sql)
                         .back());
  auto cursor = std::make_unique<CursorPG>(*this, nome, std::move(r), pedidas);
  lembraForma(sql, *cursor);
  abertos_.push_back({std::move(nome), numero, cursor.get(), naTransacao, false});
  return cursor;
}

ConexaoPG::Aberto* ConexaoPG::aberto(const std::string& cursor) {
  const auto a = std::find_if(abertos_.begin(), abertos_.end(), [&](const Aberto& x) { return x.nome == cursor; });
  return a == abertos_.end() ? nullptr : &*a;
}

ResultadoPtr ConexaoPG::buscaLote(const std::string& cursor, int linhas) {
  if (const Aberto* a = aberto(cursor); a != nullptr && a->desfeito)
    throw EDatabaseError("A leitura desta consulta foi desfeita pelo rollback da transação em que ela foi aberta",
                         kCodigoUso, "FETCH " + cursor);
  ++lotesBuscados_;
  // Not inside the savepoint: a cursor whose own read failed cannot be read on.
  return std::move(
      envia({"FETCH FORWARD " + std::to_string(linhas) + " FROM " + cursor}, Limite{-1}, "FETCH " + cursor, false)
          .back());
}

void ConexaoPG::fechaCursor(const std::string& cursor) {
  const auto a = std::find_if(abertos_.begin(), abertos_.end(), [&](const Aberto& x) { return x.nome == cursor; });
  if (a == abertos_.end()) return;
  if (!a->desfeito) aFechar_.push_back({cursor, a->numero, a->daTransacao, !a->objeto->temMaisNoServidor()});
  abertos_.erase(a);
}

std::vector<std::string> ConexaoPG::fechamentos() const {
  if (aFechar_.empty()) return {};
  if (std::all_of(abertos_.begin(), abertos_.end(), [](const Aberto& a) { return a.desfeito; })) return {"CLOSE ALL"};
  std::vector<std::string> instrucoes;
  for (const auto& f : aFechar_) instrucoes.push_back("CLOSE " + f.nome);
  return instrucoes;
}

bool ConexaoPG::fechamentosPodemEsperar() const {
  return aFechar_.size() < kFechamentosEmEspera &&
         std::all_of(aFechar_.begin(), aFechar_.end(), [](const Fechamento& f) { return f.esgotado; });
}

bool ConexaoPG::haCursoresEmRisco() const {
  return std::any_of(abertos_.begin(), abertos_.end(),
                     [](const Aberto& a) { return a.daTransacao && !a.desfeito && a.objeto->temMaisNoServidor(); });
}

std::vector<ResultadoPtr> ConexaoPG::envia(const std::vector<std::string>& sql, Limite limite,
                                           const std::string& sqlDoErro, bool protegeCursores, bool sozinha) {
  exigeViva(sqlDoErro);
  recolheAntecipado();
  // What goes first in the same pipeline: an attempt's savepoint (what
  // follows is undone with a failed attempt, as it was when the savepoint
  // went alone), waiting closes, then a new limit, then the savepoint that
  // keeps the open cursors.
  std::vector<std::string> instrucoes;
  const bool marcaTentativa = tentativa_ == Tentativa::pedida;
  if (marcaTentativa) instrucoes.push_back("SAVEPOINT " + kMarcoTentativa);
  const std::size_t primeiroFechamento = instrucoes.size();
  const std::uint64_t ultimoCursor = proximoCursor_;
  if (!fechamentosPodemEsperar()) {
    auto f = fechamentos();
    instrucoes.insert(instrucoes.end(), f.begin(), f.end());
  }
  const std::size_t fechando = instrucoes.size();
  const std::size_t aFecharEnviados = fechando > 0 ? aFechar_.size() : 0;
  const bool mudaLimite = limite.count() >= 0 && limite.count() != limiteNoServidor_;
  if (mudaLimite) instrucoes.push_back("SET statement_timeout = " + std::to_string(limite.count()));
  const std::size_t corte = sozinha ? instrucoes.size() : mudaLimite ? corteDoLimite(instrucoes.size()) : 0;
  const bool protege = protegeCursores && haCursoresEmRisco();
  if (protege) instrucoes.push_back("SAVEPOINT " + kMarcoLeitura);
  const std::size_t antes = instrucoes.size();
  instrucoes.insert(instrucoes.end(), sql.begin(), sql.end());
  if (protege) instrucoes.push_back("RELEASE SAVEPOINT " + kMarcoLeitura);
  if (marcaTentativa) instrucoes.push_back("RELEASE SAVEPOINT " + kMarcoTentativa);

  const bool emBloco = PQtransactionStatus(c_.get()) != PQTRANS_IDLE;
  // A statement that goes alone is sent as a simple query: the server then
  // parses, plans and runs it in one message, where the extended protocol
  // takes four (parse, bind, describe, execute) and costs it some 10 % more
  // on a one-row change. Only a text with no semicolon at all, so that a
  // text holding several statements still goes the extended way and is
  // refused there.
  const bool simples = instrucoes.size() == 1 && instrucoes.front().find(';') == std::string::npos;
  auto resultados =
      troca(instrucoes, limite.count() >= 0 ? limite.count() : limiteNoServidor_, sqlDoErro, corte, simples);
  if (resultados.size() != instrucoes.size()) throw erro(c_.get(), nullptr, sqlDoErro);

  std::size_t prontos = 0;
  while (prontos < resultados.size() && !falhou(resultados[prontos].get())) ++prontos;
  const PGresult* falha = prontos < resultados.size() ? resultados[prontos].get() : nullptr;
  if (prontos >= fechando) aFechar_.erase(aFechar_.begin(), aFechar_.begin() + static_cast<long>(aFecharEnviados));
  if (marcaTentativa && falha != nullptr && prontos > 0) {
    // The savepoint stands (what failed came after it): the attempt goes back to it.
    tentativa_ = Tentativa::tomada;
    savepoints_.push_back({kMarcoTentativa, ultimoCursor});
  }
  // The limit holds once set, unless the pipeline ran as a transaction of
  // its own and failed: then the set is undone with the rest (not when it
  // had a sync of its own).
  if (mudaLimite && prontos > fechando && (emBloco || falha == nullptr || corte > 0))
    limiteNoServidor_ = limite.count();

  if (falha != nullptr) {
    if (prontos >= primeiroFechamento && prontos < fechando && !codigoE(falha, kTransacaoFalhou)) {
      // A close of an earlier query failed, and the statement never ran:
      // the failure is the close's, not the statement's. (In a transaction
      // that had already failed, the statement would have met the same
      // refusal, and it is reported as its own.)
      aFechar_.clear();  // the server has none of them now, or drops them with the roll-back
      const std::string texto = instrucoes[prontos];
      throw EDatabaseError(std::string("O fechamento de uma consulta já lida falhou, e a instrução seguinte não foi executada: ") +
                               erro(c_.get(), falha, texto).what(),
                           kTransacaoFalhou, texto);
    }
    if (protege && prontos >= antes) salvaCursores();
    if (limite.count() > 0 && codigoE(falha, kQueryCanceled))
      throw EDatabaseError(mensagemTempoLimite(limite), kCodigoTempoLimite, sqlDoErro);
    throw erro(c_.get(), falha, sqlDoErro);
  }
  std::vector<ResultadoPtr> seus;
  for (std::size_t i = antes; i < antes + sql.size(); ++i) seus.push_back(std::move(resultados[i]));
  return seus;
}

void ConexaoPG::salvaCursores() {
  esqueceFormas();  // the roll-back to the savepoint below may release locks
  try {
    std::vector<std::string> instrucoes = {"ROLLBACK TO SAVEPOINT " + kMarcoLeitura,
                                           "RELEASE SAVEPOINT " + kMarcoLeitura};
    std::vector<CursorPG*> lidos;
    for (const auto& a : abertos_) {
      if (a.daTransacao && !a.desfeito && a.objeto->temMaisNoServidor()) {
        instrucoes.push_back("FETCH ALL FROM " + a.nome);
        lidos.push_back(a.objeto);
      }
    }
    auto resultados = troca(instrucoes, limiteNoServidor_, instrucoes.front());
    for (std::size_t i = 0; i < lidos.size() && 2 + i < resultados.size(); ++i) {
      auto& r = resultados[2 + i];
      if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) break;
      lidos[i]->guardaResto(std::move(r));
    }
  } catch (...) {
    // The statement's own failure is the one to report; the cursors then
    // end with the roll-back, as they would have.
  }
}

std::vector<ResultadoPtr> ConexaoPG::troca(const std::vector<std::string>& instrucoes, std::int64_t limite,
                                           const std::string& sqlDoErro, std::size_t corte, bool simples) {
  exigeViva(sqlDoErro);
  recolheAntecipado();
  const auto prazo = Relogio::now() + espera(limite);
  manda(instrucoes, prazo, limite, sqlDoErro, corte, simples);
  return recebe(instrucoes.size(), prazo, limite, sqlDoErro, corte, simples);
}

void ConexaoPG::manda(const std::vector<std::string>& instrucoes, Relogio::time_point prazo, std::int64_t limite,
                      const std::string& sqlDoErro, std::size_t corte, bool simples) {
  PGconn* c = c_.get();
  ++trocas_;
  if (simples) {
    if (PQsendQuery(c, instrucoes.front().c_str()) == 0) throw erro(c, nullptr, sqlDoErro);
  } else {
    if (PQenterPipelineMode(c) == 0) throw erro(c, nullptr, sqlDoErro);
    for (std::size_t i = 0; i < instrucoes.size(); ++i) {
      if (corte > 0 && i == corte && PQpipelineSync(c) == 0) throw erro(c, nullptr, sqlDoErro);
      if (PQsendQueryParams(c, instrucoes[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0)
        throw erro(c, nullptr, sqlDoErro);
    }
    if (PQpipelineSync(c) == 0) throw erro(c, nullptr, sqlDoErro);
  }
  for (;;) {
    const int f = PQflush(c);
    if (f == 0) break;
    if (f < 0) throw erro(c, nullptr, sqlDoErro);
    if (!aguarda(c, POLLIN | POLLOUT, prazo)) abandona(limite, sqlDoErro);
    if (PQconsumeInput(c) == 0) throw erro(c, nullptr, sqlDoErro);
  }
}

std::vector<ResultadoPtr> ConexaoPG::recebe(std::size_t quantos, Relogio::time_point prazo, std::int64_t limite,
                                            const std::string& sqlDoErro, std::size_t corte, bool simples) {
  PGconn* c = c_.get();
  const auto proximo = [&]() -> PGresult* {
    while (PQisBusy(c) != 0) {
      if (!aguarda(c, POLLIN, prazo)) abandona(limite, sqlDoErro);
      if (PQconsumeInput(c) == 0) throw erro(c, nullptr, sqlDoErro);
    }
    return PQgetResult(c);
  };
  // Each statement answers its result and then a null (one after a failure
  // comes back aborted); the pipeline ends with the result of its sync.
  const auto sincronia = [&] {
    if (ResultadoPtr fim{proximo()}; !fim || PQresultStatus(fim.get()) != PGRES_PIPELINE_SYNC)
      throw erro(c, nullptr, sqlDoErro);
  };
  std::vector<ResultadoPtr> resultados;
  resultados.reserve(quantos);
  for (std::size_t i = 0; i < quantos; ++i) {
    if (corte > 0 && i == corte) sincronia();
    ResultadoPtr r(proximo());
    if (!r) throw erro(c, nullptr, sqlDoErro);
    while (ResultadoPtr mais{proximo()}) {
    }
    resultados.push_back(std::move(r));
  }
  // A simple query ends with its last result (the null after it).
  if (simples) return resultados;
  sincronia();
  if (PQexitPipelineMode(c) == 0) throw erro(c, nullptr, sqlDoErro);
  return resultados;
}

void ConexaoPG::antecipaLote(const std::string& cursor, int linhas) {
  if (antecipacao_ || abandonada_ || PQstatus(c_.get()) != CONNECTION_OK) return;
  const Aberto* a = aberto(cursor);
  if (a == nullptr || a->desfeito) return;
  // In a transaction that failed the read would fail too: it is left to the
  // read itself, which reports it.
  const auto estado = PQtransactionStatus(c_.get());
  if (estado != PQTRANS_IDLE && estado != PQTRANS_INTRANS) return;
  const bool semLimite = limiteNoServidor_ != 0;
  Antecipacao x{cursor, estado == PQTRANS_INTRANS, semLimite, semLimite ? corteDoLimite(1) : 0, limiteNoServidor_};
  std::vector<std::string> instrucoes;
  // The answer may wait in the socket while the reader works through the
  // batch in hand, the server held up writing it: a statement time limit
  // would count that wait and cancel the read. Reads run with none on the
  // server, as a select does when it opens; the driver's own wait for the
  // answer still follows the limit that was in effect.
  if (x.semLimite) instrucoes.push_back("SET statement_timeout = 0");
  // Inside a savepoint of its own, so that a read that fails (a division by
  // zero in row 5,001) does not spoil the transaction for the statements
  // the reader runs before it reaches that batch.
  if (x.comMarco) instrucoes.push_back("SAVEPOINT " + kMarcoAntecipacao);
  instrucoes.push_back("FETCH FORWARD " + std::to_string(linhas) + " FROM " + cursor);
  if (x.comMarco) instrucoes.push_back("RELEASE SAVEPOINT " + kMarcoAntecipacao);
  const std::string sqlDoErro = "FETCH " + cursor;
  manda(instrucoes, Relogio::now() + espera(x.limite), x.limite, sqlDoErro, x.corte);
  ++lotesBuscados_;
  antecipacao_ = std::move(x);
}

void ConexaoPG::recolheAntecipado() {
  if (!antecipacao_) return;
  const Antecipacao a = std::move(*antecipacao_);
  antecipacao_.reset();
  const std::string sqlDoErro = "FETCH " + a.cursor;
  // The wait counts from now: the answer has likely been there a while.
  auto resultados = recebe((a.semLimite ? 1 : 0) + (a.comMarco ? 3 : 1), Relogio::now() + espera(a.limite), a.limite,
                           sqlDoErro, a.corte);
  // [SET] [SAVEPOINT] FETCH [RELEASE]: the batch is the FETCH's result,
  // or the first failure.
  const std::size_t primeiro = a.semLimite ? 1 : 0;
  const std::size_t daLeitura = primeiro + (a.comMarco ? 1 : 0);
  std::size_t escolhido = daLeitura;
  for (std::size_t j = 0; j < resultados.size(); ++j) {
    if (falhou(resultados[j].get())) {
      escolhido = j;
      break;
    }
  }
  const bool falhouLeitura = falhou(resultados[escolhido].get());
  if (a.semLimite) {
    // Outside a transaction the pipeline is a transaction of its own: one
    // that fails takes the setting with it (unless it had a sync of its own).
    limiteNoServidor_ = falhou(resultados[0].get()) || (!a.comMarco && falhouLeitura && a.corte == 0) ? -1 : 0;
  }
  if (a.comMarco && falhouLeitura && !falhou(resultados[primeiro].get())) {
    // Back to the savepoint: the transaction goes on, and the cursor
    // reports the failure when its reader reaches that batch.
    esqueceFormas();
    auto volta = troca({"ROLLBACK TO SAVEPOINT " + kMarcoAntecipacao, "RELEASE SAVEPOINT " + kMarcoAntecipacao},
                       limiteNoServidor_, sqlDoErro);
    for (auto& r : volta)
      if (falhou(r.get())) throw erro(c_.get(), r.get(), sqlDoErro);
  }
  ResultadoPtr lote = std::move(resultados[escolhido]);
  if (Aberto* aberta = aberto(a.cursor)) aberta->objeto->recebeAntecipado(std::move(lote));
}

void ConexaoPG::falhaNoLote(const std::string& cursor, const PGresult* r) {
  throw erro(c_.get(), r, "FETCH " + cursor);
}

void ConexaoPG::abandona(std::int64_t limite, const std::string& sqlDoErro) {
  // libpq is in the middle of a message that will never end: the connection
  // cannot carry another statement. The server ends the session (and rolls
  // its transaction back) on its side.
  abandonada_ = true;
  const std::string quanto = std::to_string(espera(limite).count());
  throw EDatabaseError(
      limite > 0 ? "O servidor PostgreSQL não respondeu em " + quanto +
                       " ms (o tempo limite da instrução mais a folga): a conexão foi abandonada"
                 : "O servidor PostgreSQL não respondeu em " + quanto + " ms: a conexão foi abandonada",
      kConexaoFalhou, sqlDoErro);
}

void ConexaoPG::exigeViva(const std::string& sqlDoErro) const {
  if (abandonada_)
    throw EDatabaseError("A conexão com o PostgreSQL foi abandonada quando o servidor deixou de responder",
                         kConexaoFalhou, sqlDoErro);
}

}  // namespace norva::db::drivers::pg

namespace norva::db::drivers {

std::unique_ptr<Conexao> conectaPG(const Parametros& p, const OpcoesConexao& opcoes) {
  using namespace pg;
  std::vector<const char*> chaves;
  std::vector<std::string> valores;
  auto poe = [&](const char* chave, std::string valor) {
    chaves.push_back(chave);
    valores.push_back(std::move(valor));
  };
  if (p.tem("Server")) poe("host", p.valor("Server"));
  if (p.tem("Port")) poe("port", p.valor("Port"));
  poe("dbname", p.valor("Database"));
  if (p.tem("User_name")) poe("user", p.valor("User_name"));
  if (p.tem("Password")) poe("password", p.valor("Password"));
  // The link's protection, as TI.ini asks it; unset, libpq's defaults.
  if (p.tem("SSLMode")) poe("sslmode", p.valor("SSLMode"));
  if (p.tem("SSLRootCert")) poe("sslrootcert", p.valor("SSLRootCert"));
  if (p.tem("ChannelBinding")) poe("channel_binding", p.valor("ChannelBinding"));
  poe("client_encoding", "UTF8");
  poe("application_name", "norva-integra");
  // A link whose packets are lost is found out by the kernel within about a
  // minute, in place of the two hours of TCP's defaults.
  poe("keepalives", "1");
  poe("keepalives_idle", "30");
  poe("keepalives_interval", "10");
  poe("keepalives_count", "3");
  poe("tcp_user_timeout", "60000");
  // The session settings the layer relies on, whatever the server, the
  // database or the role default to: dates read in ISO order, quotes
  // doubled (never a backslash escape), bytea in hex, floats that read back
  // exactly (3 gives every digit a double needs before 12; from 12 on any
  // value above 0 gives the shortest exact form), no limit until a statement sets one (the driver keeps track of
  // it), a transaction that may wait between two units of work, and a
  // bounded wait for a row another transaction holds (lock_timeout is a
  // setting of its own: the statement limits never touch it, and it stays
  // below them).
  poe("options",
      "-c DateStyle=ISO,YMD -c standard_conforming_strings=on -c bytea_output=hex -c extra_float_digits=3 "
      "-c statement_timeout=0 -c idle_in_transaction_session_timeout=0 -c lock_timeout=" +
          std::to_string(std::max<std::int64_t>(opcoes.esperaBloqueio.count(), 1)));
  std::vector<const char*> vals;
  for (const auto& v : valores) vals.push_back(v.c_str());
  chaves.push_back(nullptr);
  vals.push_back(nullptr);

  // LoginTimeout (seconds) bounds the whole opening, 30 when not given.
  int segundos = 30;
  if (const std::string t = p.valor("LoginTimeout"); !t.empty()) {
    if (std::from_chars(t.data(), t.data() + t.size(), segundos).ec != std::errc() || segundos < 1) segundos = 30;
  }
  const auto prazo = Relogio::now() + std::chrono::seconds{segundos};

  ConexaoPtr c(PQconnectStartParams(chaves.data(), vals.data(), 0));
  if (!c) throw EDatabaseError("Sem memória para abrir a conexão com o PostgreSQL", "08001");
  auto conexao = std::make_unique<ConexaoPG>(std::move(c));
  conexao->estabelece(prazo);
  return conexao;
}

}  // namespace norva::db::drivers
