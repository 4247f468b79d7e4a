/*
 * Runs a query's statement against its database. A TTIStrings holds the statement text and fires a
 * callback on each change, which the dataset uses to close any open result. TTICustomQuery
 * registers itself in its database's list, opens a driver cursor, maps each column's type through
 * the connection's rules, and reads rows forward only. Each row's values are swapped into the
 * fields and converted in place. TTIQuery translates the text into the connected dialect before
 * each run, picks a time limit by database kind, and turns every failure into an EDatabaseError
 * after a rollback attempt and a log line.
 */
#include "db/TIQuery.h"

#include "base/Runtime.h"
#include "base/Texto.h"
#include "db/CatalogoTIQuery.h"
#include "db/GravaLogSQL.h"
#include "db/drivers/Driver.h"
#include "db/translate/Traducao.h"

#include <algorithm>

namespace norva::db {
namespace {

// Keeps a database error's code. Other exceptions give an empty code.
std::string codigoDe(const std::exception& e) {
  if (const auto* d = dynamic_cast<const EDatabaseError*>(&e)) return d->codigo();
  return {};
}

bool contem(const std::string& s, std::string_view parte) { return s.find(parte) != std::string::npos; }

// Value marks are stripped from every text that goes to the server or into an error.
std::string semMarcas(const TTIStrings& sql) { return base::withoutSqlValueMarks(sql.Text()); }

}  // namespace

// ---- statement lines -------------------------------------------------------

void TTIStrings::Clear() {
  linhas_.clear();
  // Every change notifies the owner, which closes an open result because the text no longer
  // matches it.
  if (aoMudar_) aoMudar_();
}

void TTIStrings::Add(std::string linha) {
  linhas_.push_back(std::move(linha));
  if (aoMudar_) aoMudar_();
}

std::string TTIStrings::Text() const {
  std::size_t n = 0;
  // Each line adds 2 for its CR LF, so the string is sized once.
  for (const auto& l : linhas_) n += l.size() + 2;
  std::string t;
  t.reserve(n);
  for (const auto& l : linhas_) {
    t += l;
    t += "\r\n";
  }
  return t;
}

void TTIStrings::SetText(std::string_view texto) {
  linhas_.clear();
  std::size_t i = 0;
  while (i < texto.size()) {
    const std::size_t fim = texto.find_first_of("\r\n", i);
    if (fim == std::string_view::npos) {
      linhas_.emplace_back(texto.substr(i));
      break;
    }
    linhas_.emplace_back(texto.substr(i, fim - i));
    // Each terminator is a CR LF pair, a lone CR or a lone LF. For example, "a\r\nb\rc\n\nd"
    // splits into "a", "b", "c", "" and "d". A final terminator adds no empty line, and empty text
    // leaves no lines.
    i = fim + ((texto[fim] == '\r' && fim + 1 < texto.size() && texto[fim + 1] == '\n') ? 2 : 1);
  }
  if (aoMudar_) aoMudar_();
}

// ---- dataset -------------------------------------------------------------

TTICustomQuery::TTICustomQuery() {
  // Changing the statement closes an open result, as it no longer matches it.
  sql_.aoMudar_ = [this] { Close(); };
}

TTICustomQuery::~TTICustomQuery() {
  // The dataset is closed before leaving the database's list, so the database never lists a query
  // that still holds its cursor.
  Close();
  SetDatabase(nullptr);
}

void TTICustomQuery::SetDatabase(TTIDatabase* database) {
  // Setting the same database again keeps an open result.
  if (database == database_) return;
  Close();
  if (database_ != nullptr) {
    auto& v = database_->consultas_;
    // Removes every entry of this query from the old database's list.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  database_ = database;
  if (database_ != nullptr) database_->consultas_.push_back(this);
}

void TTICustomQuery::desligaDatabase() {
  // Drops the link without touching the database's list.
  Close();
  database_ = nullptr;
}

void TTICustomQuery::exigeDatabase() const {
  if (database_ == nullptr) throw EDatabaseError("A consulta não tem Database", kCodigoUso, semMarcas(sql_));
}

void TTICustomQuery::soltaCursor() {
  // The cursor's largest batch is kept before it goes, so MaiorLoteLido still reports it after the
  // end of the rows.
  if (cursor_) maiorLote_ = std::max(maiorLote_, cursor_->maiorLote());
  cursor_.reset();
}

std::size_t TTICustomQuery::MaiorLoteLido() const {
  return cursor_ ? std::max(maiorLote_, cursor_->maiorLote()) : maiorLote_;
}

// maiorLote_ survives Close. Only OpenCursor resets it.
void TTICustomQuery::Close() {
  soltaCursor();
  pendentes_.clear();
  campos_.clear();
  destinos_.clear();
  ativo_ = false;
  eof_ = true;
  lidas_ = 0;
  recNo_ = 0;
}

void TTICustomQuery::OpenCursor() {
  exigeDatabase();
  // Untranslated text still holds the value marks of its literals: they are
  // the translation's to read and must never reach the server.
  const std::string sql = semMarcas(sql_);
  // Close runs after the text is read and the database checked, and before the new cursor, so no
  // earlier result's rows or fields remain.
  Close();
  maiorLote_ = 0;
  // The transaction is prepared before the cursor opens.
  database_->preparaTransacao(sql);
  cursor_ = database_->conexao_->abre(sql, limite_);
  const auto& regras = database_->MapRules();
  for (const auto& c : cursor_->colunas()) {
    // The delivered type comes from the connection's mapping rules applied to the column's source
    // type, precision, scale and size. Each row is later converted to it.
    const TipoDado destino = aplicaRegras(regras, c.tipo, c.precisao, c.escala, c.tamanho);
    campos_.emplace_back(c.nome, destino);
    destinos_.push_back(destino);
  }
  ativo_ = true;
  eof_ = false;
  try {
    // Stands the dataset on the first row. If that fetch fails, the result is closed again so no
    // half-open dataset remains.
    Next();
  } catch (...) {
    Close();
    throw;
  }
}

bool TTICustomQuery::leProxima() {
  // Rows buffered by FetchAll come first. They were converted when fetched, so they are only
  // swapped in.
  if (!pendentes_.empty()) {
    auto& linha = pendentes_.front();
    for (std::size_t i = 0; i < campos_.size(); ++i) swap(campos_[i].valor(), linha[i]);
    pendentes_.pop_front();
    return true;
  }
  // The fetch buffer linha_ is reused. The swap leaves each field's previous value in it for the
  // driver to overwrite.
  if (!cursor_ || !cursor_->proxima(linha_)) return false;
  ++lidas_;
  for (std::size_t i = 0; i < campos_.size(); ++i) {
    swap(campos_[i].valor(), linha_[i]);
    converteValor(campos_[i].valor(), destinos_[i]);
  }
  return true;
}

void TTICustomQuery::Next() {
  if (!ativo_ || eof_) return;
  if (leProxima()) {
    // recNo_ counts the rows reached, so it is 1 on the first row and stays 0 for an empty result.
    ++recNo_;
  } else {
    eof_ = true;
    soltaCursor();  // all read: the server side can go
  }
}

void TTICustomQuery::First() {
  // An empty result (recNo_ 0) or one still on its first row passes. Any later position raises,
  // because rows already read cannot be fetched again.
  if (!ativo_ || recNo_ <= 1) return;
  throw EDatabaseError("A consulta só avança: não é possível voltar à primeira linha depois de ler a linha " +
                           std::to_string(recNo_),
                       kCodigoUso, semMarcas(sql_));
}

void TTICustomQuery::FetchAll() {
  if (!ativo_ || !cursor_) return;
  std::vector<Valor> linha;
  while (cursor_->proxima(linha)) {
    ++lidas_;
    // Rows are converted as they are buffered, and RecordCount then includes all of them. The
    // current row stays in the fields.
    for (std::size_t i = 0; i < linha.size(); ++i) converteValor(linha[i], destinos_[i]);
    pendentes_.push_back(std::move(linha));
    // The moved-from vector is cleared so the next fetch starts from an empty row.
    linha.clear();
  }
  soltaCursor();
}

TTIField* TTICustomQuery::FindField(std::string_view nome) {
  for (auto& c : campos_)
    if (base::equalsIgnoreAsciiCase(c.FieldName(), nome)) return &c;
  return nullptr;
}

TTIField& TTICustomQuery::FieldByName(std::string_view nome) {
  if (TTIField* c = FindField(nome)) return *c;
  // A closed dataset has no fields, so the message reports the closed query instead of an unknown
  // name.
  if (!ativo_)
    throw EDatabaseError("Campo " + std::string(nome) + " lido com a consulta fechada", kCodigoUso, semMarcas(sql_));
  throw EDatabaseError("Campo " + std::string(nome) + " não encontrado", kCodigoUso, semMarcas(sql_));
}

const TTIField& TTICustomQuery::FieldByName(std::string_view nome) const {
  return const_cast<TTICustomQuery*>(this)->FieldByName(nome);
}

void TTICustomQuery::executaNoBanco() {
  exigeDatabase();
  database_->executa(semMarcas(sql_), limite_);
}

// ---- TTIQuery --------------------------------------------------------------

std::chrono::milliseconds TTIQuery::limiteDoTipo() const {
  // With TempoLimite off, executed statements run with no limit.
  if (!TempoLimite) return std::chrono::milliseconds{0};
  switch (Database()->TipoExigido()) {
    case TipoBanco::Firebird: return Database()->LimitesTempo().Firebird;
    case TipoBanco::Oracle:
    // Oracle and PostgreSQL share one limit, while Firebird has its own.
    case TipoBanco::PostgreSQL: return Database()->LimitesTempo().Outros;
  }
  // Any other kind of database goes to tipoBancoInvalido.
  tipoBancoInvalido();
}

bool TTIQuery::openComLimite() const {
  if (!TimeOutOpen) return false;
  switch (Database()->TipoExigido()) {
    case TipoBanco::Firebird:
    case TipoBanco::Oracle: return true;
    // PostgreSQL reads a result in batches of its own, and the batch read
    // ahead runs with no server limit: Open never limits it.
    case TipoBanco::PostgreSQL: return false;
  }
  tipoBancoInvalido();
}

void TTIQuery::TraduzSQL() {
  exigeDatabase();
  // The cache takes a new text only once its translation has succeeded, so a
  // failed translation never leaves the text paired with an older statement's.
  CatalogoTIQuery catalogo(*Database());
  // SetText replaces the lines and so closes any open result.
  SQL().SetText(FCache.traduz(SQL().Text(), Database()->TipoExigido(), &catalogo));
  // The translated text is logged only when logging is on and its machine data is present.
  if (Database()->GravaLog() && Database()->DadosGravaLog() != nullptr) {
    const TTIGravaLog& d = *Database()->DadosGravaLog();
    GravaLogSQL(d.NmMaquina, d.NrIP, Database()->NmUsuario(), SQL().Text());
  }
}

void TTIQuery::OpenCursor() {
  TraduzSQL();
  TTICustomQuery::OpenCursor();
}

void TTIQuery::Open() {
  try {
    exigeDatabase();
    // Without a limit for Open, the limit is zeroed. Otherwise the limit already in limite_ stays.
    if (!openComLimite()) limite_ = std::chrono::milliseconds{0};
    // The first six characters are upper-cased and searched. "insert into t ..." runs ExecSQL,
    // while "SELECT" or " UPDATE" opens a cursor.
    const std::string inicio = base::asciiUpper(base::utf16Left(SQL().Text(), 6));
    if (!contem(inicio, "UPDATE") && !contem(inicio, "INSERT") && !contem(inicio, "DELETE")) OpenCursor();
    else ExecSQL();
  } catch (const std::exception& e) {
    if (Database() != nullptr) {
      // Should the roll-back a driver needs fail, it is tried once more.
      try {
        Database()->aposFalhaNaTransacao();
      } catch (...) {
        try {
          Database()->aposFalhaNaTransacao();
        } catch (...) {
          // the failure of the statement is the one reported
        }
      }
    }
    // Any failure, including one from ExecSQL, is re-raised with the "Erro TIQuery.Open: " prefix.
    // The code of a database error is kept.
    throw EDatabaseError("Erro TIQuery.Open: " + std::string(e.what()), codigoDe(e), semMarcas(SQL()));
  }
}

void TTIQuery::ExecSQL() {
  // Translation sits outside the try, so its failures pass through unlogged and without a
  // rollback.
  TraduzSQL();
  try {
    limite_ = limiteDoTipo();
    Database()->preparaExecucao();
    executaNoBanco();
  } catch (const std::exception& e) {
    std::string m = e.what();
    try {
      Database()->aposFalhaNaTransacao();
    } catch (...) {
      // A lost connection cannot roll back: the server has dropped the
      // transaction already, and the statement's failure must still be
      // logged and reported.
    }
    // The log keeps the driver's own message even when the raised message is replaced below.
    GravaLogSQL(NomeComputador(), IPLocal(), Database()->NmUsuario(), "ExecSQL (" + m + "): " + SQL().Text());
    if (contem(base::asciiUpper(m), "TIMEOUT EXPIRED"))
      m = "ERRO PROV\xC3\x81VEL DE DEADLOCK :\r\r" + SQL().Text();
    throw EDatabaseError(m, codigoDe(e), SQL().Text());
  }
}

void TTIQuery::ExecSQLSemTransacao() {
  TraduzSQL();
  try {
    limite_ = limiteDoTipo();
    // The statement goes to the connection without preparaExecucao, so no transaction is started
    // for it.
    Database()->executaSemTransacao(semMarcas(SQL()), limite_);
  } catch (const std::exception& e) {
    GravaLogSQL(NomeComputador(), IPLocal(), Database()->NmUsuario(),
                "ExecSQLSemTransacao (" + std::string(e.what()) + "): " + SQL().Text());
    throw EDatabaseError(e.what(), codigoDe(e), SQL().Text());
  }
}

void TTIQuery::TryExecSQL() {
  TraduzSQL();
  limite_ = limiteDoTipo();
  constexpr int kRepeticoes = 3;
  // n counts failed attempts. A time-out or deadlock is retried while n ≤ 3, so there are at most
  // four attempts, with a one-second pause before each retry. The fourth failure is logged with
  // "Tentativa: 4". Any other error is logged and raised at once, with n = 1.
  for (int n = 0;;) {
    if (n > 0) base::pause(std::chrono::milliseconds{1000});
    try {
      // Each attempt undoes only itself when it fails (on PostgreSQL, where a
      // failed statement spoils the transaction, inside a savepoint): a retry
      // can then succeed, and the work done before stays.
      Database()->preparaExecucao();
      Database()->executaTentativa([this] { executaNoBanco(); });
      return;
    } catch (const std::exception& e) {
      ++n;
      const std::string m = e.what();
      const std::string u = base::asciiUpper(m);
      if ((contem(u, "TIMEOUT EXPIRED") || contem(u, "DEADLOCK")) && n <= kRepeticoes) continue;
      GravaLogSQL(NomeComputador(), IPLocal(), Database()->NmUsuario(),
                  "TryExecSQL (Tentativa: " + std::to_string(n) + ") (" + m + "): " + SQL().Text());
      throw EDatabaseError(m, codigoDe(e), SQL().Text());
    }
  }
}

}  // namespace norva::db
