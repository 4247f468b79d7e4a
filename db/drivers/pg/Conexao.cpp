#include "db/drivers/pg/Conexao.h"

#include "base/Texto.h"
#include "db/drivers/pg/Cursor.h"

#include <algorithm>
#include <cctype>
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

}  // namespace

ConexaoPG::ConexaoPG(ConexaoPtr c) : c_(std::move(c)) {}

bool ConexaoPG::transacaoAtiva() {
  switch (PQtransactionStatus(c_.get())) {
    case PQTRANS_ACTIVE:
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR: return true;
    default: return false;
  }
}

void ConexaoPG::iniciaTransacao(Isolamento isolamento) {
  switch (isolamento) {
    case Isolamento::LeituraConfirmada: comando("BEGIN ISOLATION LEVEL READ COMMITTED"); break;
    case Isolamento::Instantaneo: comando("BEGIN ISOLATION LEVEL REPEATABLE READ"); break;
    case Isolamento::Serializavel: comando("BEGIN ISOLATION LEVEL SERIALIZABLE"); break;
  }
}

void ConexaoPG::commit() {
  comando("COMMIT");
  confirmouTransacao();
}

void ConexaoPG::rollback() {
  esqueceLimite();
  desfezTransacao();
  comando("ROLLBACK");
}

void ConexaoPG::commitRetaining() {
  comando("COMMIT AND CHAIN");
  confirmouTransacao();
}

void ConexaoPG::rollbackRetaining() {
  esqueceLimite();
  desfezTransacao();
  comando("ROLLBACK AND CHAIN");
}

void ConexaoPG::desfezTransacao() {
  for (const auto& c : daTransacao_) {
    const auto fila = std::find(aFechar_.begin(), aFechar_.end(), c);
    if (fila != aFechar_.end()) aFechar_.erase(fila);  // closed already: nothing to send
    else desfeitos_.push_back(c);                       // its object will ask to close it
  }
  daTransacao_.clear();
}

bool ConexaoPG::desfeito(const std::string& cursor) const {
  return std::find(desfeitos_.begin(), desfeitos_.end(), cursor) != desfeitos_.end();
}

void ConexaoPG::criaSavepoint(const std::string& nome) { comando("SAVEPOINT " + nome); }

void ConexaoPG::voltaAoSavepoint(const std::string& nome) {
  esqueceLimite();
  comando("ROLLBACK TO SAVEPOINT " + nome);
}

void ConexaoPG::liberaSavepoint(const std::string& nome) { comando("RELEASE SAVEPOINT " + nome); }

void ConexaoPG::comando(const std::string& sql) { envia(sql, Limite{-1}, sql, false); }

void ConexaoPG::executa(const std::string& sql, Limite limite) { envia(sql, limite, sql); }

std::unique_ptr<Cursor> ConexaoPG::abre(const std::string& sql, Limite limite) {
  if (!lidoPorCursor(sql)) {
    auto r = envia(sql, limite, sql);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
      throw EDatabaseError("A instrução não devolve um conjunto de resultados", kCodigoUso, sql);
    return std::make_unique<CursorPG>(*this, std::string{}, std::move(r));
  }
  std::string nome = "norva_c" + std::to_string(++proximoCursor_);
  // The line break ends a comment on the statement's last line.
  const bool naTransacao = transacaoAtiva();
  auto r = envia("DECLARE " + nome + " NO SCROLL CURSOR WITH HOLD FOR " + sql + "\n;FETCH FORWARD " +
                     std::to_string(kLote) + " FROM " + nome,
                 limite, sql);
  if (naTransacao) daTransacao_.push_back(nome);
  return std::make_unique<CursorPG>(*this, std::move(nome), std::move(r));
}

ResultadoPtr ConexaoPG::buscaLote(const std::string& cursor) {
  if (desfeito(cursor))
    throw EDatabaseError("A leitura desta consulta foi desfeita pelo rollback da transação em que ela foi aberta",
                         kCodigoUso, "FETCH " + cursor);
  return envia("FETCH FORWARD " + std::to_string(kLote) + " FROM " + cursor, Limite{-1}, "FETCH " + cursor);
}

void ConexaoPG::fechaCursor(const std::string& cursor) {
  const auto d = std::find(desfeitos_.begin(), desfeitos_.end(), cursor);
  if (d != desfeitos_.end()) desfeitos_.erase(d);
  else aFechar_.push_back(cursor);
}

ResultadoPtr ConexaoPG::envia(const std::string& sql, Limite limite, const std::string& sqlDoErro,
                              bool comPendentes) {
  // What goes first in the same message: waiting closes, then a new limit.
  std::string texto;
  const std::size_t fechando = comPendentes ? aFechar_.size() : 0;
  for (std::size_t i = 0; i < fechando; ++i) texto += "CLOSE " + aFechar_[i] + ";";
  const bool mudaLimite = limite.count() >= 0 && limite.count() != limiteNoServidor_;
  if (mudaLimite) texto += "SET statement_timeout = " + std::to_string(limite.count()) + ";";
  const std::size_t prefixo = fechando + (mudaLimite ? 1 : 0);
  const std::string* enviar = &sql;
  if (prefixo > 0) {
    texto += sql;
    enviar = &texto;
  }

  if (PQsendQuery(c_.get(), enviar->c_str()) == 0) throw erro(c_.get(), nullptr, sqlDoErro);

  ResultadoPtr ultimo;
  ResultadoPtr falha;
  std::size_t prontos = 0;
  while (PGresult* r = PQgetResult(c_.get())) {
    ResultadoPtr res(r);
    const auto st = PQresultStatus(r);
    if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
      if (!falha) falha = std::move(res);
    } else if (!falha) {
      ++prontos;
      ultimo = std::move(res);
    }
  }
  if (prontos >= fechando) aFechar_.erase(aFechar_.begin(), aFechar_.begin() + static_cast<long>(fechando));
  if (mudaLimite) limiteNoServidor_ = prontos >= prefixo ? limite.count() : -1;

  if (falha) {
    const char* estado = PQresultErrorField(falha.get(), PG_DIAG_SQLSTATE);
    if (limite.count() > 0 && estado != nullptr && std::strcmp(estado, kQueryCanceled) == 0)
      throw EDatabaseError(mensagemTempoLimite(limite), kCodigoTempoLimite, sqlDoErro);
    throw erro(c_.get(), falha.get(), sqlDoErro);
  }
  if (!ultimo) throw erro(c_.get(), nullptr, sqlDoErro);
  return ultimo;
}

}  // namespace norva::db::drivers::pg

namespace norva::db::drivers {

std::unique_ptr<Conexao> conectaPG(const Parametros& p) {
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
  poe("client_encoding", "UTF8");
  poe("connect_timeout", "30");
  poe("application_name", "norva-integra");
  poe("options", "-c DateStyle=ISO,YMD");
  std::vector<const char*> vals;
  for (const auto& v : valores) vals.push_back(v.c_str());
  chaves.push_back(nullptr);
  vals.push_back(nullptr);

  ConexaoPtr c(PQconnectdbParams(chaves.data(), vals.data(), 0));
  if (!c) throw EDatabaseError("Sem memória para abrir a conexão com o PostgreSQL", "08001");
  if (PQstatus(c.get()) != CONNECTION_OK) {
    std::string m = umaLinha(PQerrorMessage(c.get()));
    throw EDatabaseError(m.empty() ? "Não foi possível conectar ao PostgreSQL" : m, "08001");
  }
  return std::make_unique<ConexaoPG>(std::move(c));
}

}  // namespace norva::db::drivers
