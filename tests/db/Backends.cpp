#include "tests/db/Backends.h"

#include "db/TIQuery.h"
#include "db/drivers/Driver.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

namespace norva::testing {
namespace {

// The process id alone is not enough: ids are reused, and a run that was
// killed leaves its databases behind (they are swept only hours later), so
// each process counts from a random start.
std::string nomeUnico() {
  static std::atomic<unsigned> n{std::random_device{}() % 1000000u * 1000u};
  return "norva_t" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

struct FechaPG {
  void operator()(PGconn* c) const { PQfinish(c); }
};

using ConexaoPapel = std::unique_ptr<PGconn, FechaPG>;

// A session of the test role on the role's own database.
ConexaoPapel sessaoDoPapel() {
  const std::string porta = variavel("NORVA_TEST_PG_PORT");
  const char* chaves[] = {"host", "port", "dbname", "user", "password", nullptr};
  const std::string host = variavel("NORVA_TEST_PG_HOST"), banco = variavel("NORVA_TEST_PG_DATABASE"),
                    usuario = variavel("NORVA_TEST_PG_USER"), senha = variavel("NORVA_TEST_PG_PASSWORD");
  const char* valores[] = {host.c_str(), porta.c_str(), banco.c_str(), usuario.c_str(), senha.c_str(), nullptr};
  ConexaoPapel c(PQconnectdbParams(chaves, valores, 0));
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  return c;
}

void comandoPG(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const auto st = PQresultStatus(r);
  const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  const std::string erro = PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(sql + ": " + erro);
}

// Runs one statement as the test role on the role's own database.
void comandoPG(const std::string& sql) { comandoPG(sessaoDoPapel().get(), sql); }

// Drops a test database even while sessions are still on it (a connection a
// test left open, a service process still ending). WITH (FORCE) exists from
// PostgreSQL 13 on; before it the role ends its own sessions there first.
void apagaBasePG(const std::string& banco) {
  const ConexaoPapel c = sessaoDoPapel();
  if (PQserverVersion(c.get()) >= 130000) {
    comandoPG(c.get(), "DROP DATABASE IF EXISTS " + banco + " WITH (FORCE)");
    return;
  }
  // No new session may start meanwhile; then those there are ended. DROP
  // waits a few seconds for them to leave. Only the role's own sessions:
  // an autovacuum worker on a large table is the server's (ending it is
  // refused, and the whole statement with it), and DROP ends it itself.
  comandoPG(c.get(), "ALTER DATABASE " + banco + " ALLOW_CONNECTIONS false");
  comandoPG(c.get(), "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + banco +
                         "' AND usename = current_user");
  comandoPG(c.get(), "DROP DATABASE IF EXISTS " + banco);
}

}  // namespace

void executaComitado(db::TTIDatabase& db, const std::string& sql) {
  db::TTIQuery q;
  q.SetDatabase(&db);
  q.SQL().Add(sql);
  q.ExecSQL();
  db.CommitRetaining();
}

std::string primeiroValor(db::TTIDatabase& db, const std::string& sql) {
  db::TTIQuery q;
  q.SetDatabase(&db);
  q.SQL().Add(sql);
  q.Open();
  return q.Eof() ? std::string("<nenhuma linha>") : q.Fields(0).AsString();
}

void executaNaBase(const BaseDeTeste& base, const std::vector<std::string>& comandos) {
  db::TTIDatabase banco;
  base.configura(banco);
  banco.SetConnected(true);
  for (const auto& c : comandos) executaComitado(banco, c);
  banco.SetConnected(false);
}

std::string hexadecimal(const std::string& bytes) {
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  std::string h;
  h.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    h += kDigitos[c >> 4];
    h += kDigitos[c & 0xF];
  }
  return h;
}

std::string variavel(const char* nome) {
  const char* v = std::getenv(nome);
  if (v == nullptr || *v == '\0')
    throw std::runtime_error(std::string("variável ") + nome +
                             " ausente: os testes de banco rodam por scripts/test, que sobe os servidores");
  return v;
}

const Backend& backendPG() {
  static const Backend b{"PostgreSQL", "PG", false, true, "TEXT", "SELECT pg_sleep(60)",
                         "SELECT pg_backend_pid() AS ID"};
  return b;
}

const Backend& backendFBServidor() {
  static const Backend b{"FirebirdServidor",
                         "FB",
                         false,
                         false,
                         "BLOB SUB_TYPE TEXT",
                         "EXECUTE BLOCK AS DECLARE I BIGINT = 0; BEGIN WHILE (I < 9000000000) DO I = I + 1; END",
                         "SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE"};
  return b;
}

namespace {

Backend variante(const Backend& b, const char* nome, bool embarcado, const char* conjunto) {
  Backend e = b;
  e.nome = nome;
  e.embarcado = embarcado;
  e.conjunto = conjunto;
  return e;
}

}  // namespace

const Backend& backendFBEmbarcado() {
  static const Backend b = variante(backendFBServidor(), "FirebirdEmbarcado", true, "NONE");
  return b;
}

const Backend& backendFBServidorUTF8() {
  static const Backend b = variante(backendFBServidor(), "FirebirdUTF8", false, "UTF8");
  return b;
}

const Backend& backendFBServidorWIN1252() {
  static const Backend b = variante(backendFBServidor(), "FirebirdWIN1252", false, "WIN1252");
  return b;
}

BaseDeTeste::BaseDeTeste(const Backend& b, const std::string& conjuntoPedido) : b_(b) {
  const std::string conjuntoFB = conjuntoPedido.empty() ? b.conjunto : conjuntoPedido;
  if (b.driver == "PG") {
    host_ = variavel("NORVA_TEST_PG_HOST");
    porta_ = std::stoi(variavel("NORVA_TEST_PG_PORT"));
    usuario_ = variavel("NORVA_TEST_PG_USER");
    senha_ = variavel("NORVA_TEST_PG_PASSWORD");
    banco_ = nomeUnico();
    comandoPG("CREATE DATABASE " + banco_ + " TEMPLATE template0 ENCODING 'UTF8'");
  } else if (!b.embarcado) {
    host_ = variavel("NORVA_TEST_FB_HOST");
    porta_ = std::stoi(variavel("NORVA_TEST_FB_PORT"));
    usuario_ = variavel("NORVA_TEST_FB_USER");
    senha_ = variavel("NORVA_TEST_FB_PASSWORD");
    banco_ = variavel("NORVA_TEST_FB_DIR") + "/" + nomeUnico() + ".fdb";
    db::drivers::criaBaseFirebird(servidorTIIni() + ":" + banco_, usuario_, senha_, conjuntoFB);
  } else {
    // The embedded engine opens a file of this process: no server, no password.
    std::string modelo = (std::filesystem::temp_directory_path() / "norva-fb-XXXXXX").string();
    if (::mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp");
    pastaTemporaria_ = modelo;
    usuario_ = "SYSDBA";
    banco_ = pastaTemporaria_ + "/teste.fdb";
    db::drivers::criaBaseFirebird(banco_, usuario_, "", conjuntoFB);
  }
}

BaseDeTeste::~BaseDeTeste() {
  try {
    if (b_.driver == "PG") apagaBasePG(banco_);
    else if (!b_.embarcado) db::drivers::apagaBaseFirebird(servidorTIIni() + ":" + banco_, usuario_, senha_);
  } catch (const std::exception&) {
    // a database left behind is only litter in a test folder
  }
  if (!pastaTemporaria_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(pastaTemporaria_, ec);
  }
}

std::string BaseDeTeste::servidorTIIni() const {
  if (host_.empty()) return {};
  return host_ + (b_.driver == "PG" ? ":" : "/") + std::to_string(porta_);
}

void BaseDeTeste::configura(db::TTIDatabase& db) const {
  const bool pg = b_.driver == "PG";
  db.SetDriverName(b_.driver);
  db.SetDatabaseName(host_.empty() ? banco_ : (pg ? host_ : servidorTIIni()) + ":" + banco_);
  db.SetUser(usuario_);
  db.SetPassword(senha_);
  db.SetPort(pg ? porta_ : 0);
}

std::vector<std::string> BaseDeTeste::parametrosEsperados() const {
  const bool pg = b_.driver == "PG";
  std::vector<std::string> p = {"DriverID=" + b_.driver};
  if (!host_.empty()) p.push_back("Server=" + (pg ? host_ : servidorTIIni()));
  p.push_back("Database=" + banco_);
  p.push_back("User_name=" + usuario_);
  if (!senha_.empty()) p.push_back("Password=" + senha_);
  if (pg && porta_ != 0) p.push_back("Port=" + std::to_string(porta_));
  if (b_.driver == "FB") {
    if (!host_.empty()) p.push_back("Protocol=TCPIP");
    p.push_back("PageSize=4096");
  }
  return p;
}

std::string BaseDeTeste::sqlEncerraSessao(const std::string& id) const {
  if (b_.driver == "PG") return "SELECT pg_terminate_backend(" + id + ") AS OK";
  return "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id;
}

std::string BaseDeTeste::sqlSessaoEspera(const std::string& id) const {
  if (b_.driver == "PG") return "SELECT COUNT(*) AS N FROM pg_locks WHERE NOT granted AND pid = " + id;
  return "SELECT COUNT(*) AS N FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID = " + id;
}

LinhaPresa::LinhaPresa(const BaseDeTeste& base, const std::string& atualizacao, bool confirma,
                       std::chrono::milliseconds segura, std::string sessao)
    : base_(base), confirma_(confirma), prazo_(std::chrono::steady_clock::now() + segura) {
  base_.configura(dono_);
  dono_.SetConnected(true);
  db::TTIQuery q;
  q.SetDatabase(&dono_);
  q.SQL().Add(atualizacao);
  q.ExecSQL();
  if (!sessao.empty()) {
    base_.configura(observador_);
    observador_.SetConnected(true);
  }
  liberador_ = std::thread([this, sessao = std::move(sessao)] { vigia(sessao); });
}

LinhaPresa::~LinhaPresa() { termina(); }

void LinhaPresa::termina() {
  {
    std::lock_guard lock(m_);
    agora_ = true;
  }
  cv_.notify_all();
  if (liberador_.joinable()) liberador_.join();
}

void LinhaPresa::vigia(const std::string& sessao) {
  using namespace std::chrono_literals;
  std::unique_lock lock(m_);
  while (!agora_ && std::chrono::steady_clock::now() < prazo_) {
    if (!sessao.empty()) {
      lock.unlock();
      try {
        if (primeiroValor(observador_, base_.sqlSessaoEspera(sessao)) != "0") esperaVista_ = true;
        observador_.Commit();
      } catch (const std::exception&) {
        // only watching: the release below is what counts
      }
      lock.lock();
    }
    cv_.wait_until(lock, sessao.empty() ? prazo_ : std::min(prazo_, std::chrono::steady_clock::now() + 20ms),
                   [this] { return agora_; });
  }
  lock.unlock();
  try {
    if (confirma_) dono_.Commit();
    else dono_.Rollback();
  } catch (const std::exception&) {
    // the connection goes with the object; its disconnect rolls back
  }
}

}  // namespace norva::testing
