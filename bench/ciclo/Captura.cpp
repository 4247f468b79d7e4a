#include "bench/ciclo/Captura.h"

#include <dlfcn.h>
#include <ibase.h>
#include <libpq-fe.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace norva::bench {
namespace {

std::mutex guarda;
std::unique_ptr<std::vector<ConexaoCapturada>> gravando;  // guarded by `guarda`

// The library's own definition of a function this file stands in front of.
template <typename F>
F original(const char* nome) {
  void* f = ::dlsym(RTLD_NEXT, nome);
  if (f == nullptr) throw std::runtime_error(std::string("captura: ") + nome + " não encontrada");
  return reinterpret_cast<F>(f);
}

void novaConexao(ConexaoCapturada c) {
  std::lock_guard lock(guarda);
  if (gravando) gravando->push_back(std::move(c));
}

void novaSelecao(std::string sql) {
  if (sql.empty()) return;
  std::lock_guard lock(guarda);
  if (gravando && !gravando->empty()) gravando->back().selecoes.push_back(std::move(sql));
}

bool comecaCom(std::string_view s, std::string_view prefixo) {
  if (s.size() < prefixo.size()) return false;
  for (std::size_t i = 0; i < prefixo.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefixo[i]) return false;
  }
  return true;
}

}  // namespace

Captura::Captura() {
  std::lock_guard lock(guarda);
  if (gravando) throw std::logic_error("captura: já há uma em curso");
  gravando = std::make_unique<std::vector<ConexaoCapturada>>();
}

Captura::~Captura() {
  std::lock_guard lock(guarda);
  gravando.reset();
}

std::vector<ConexaoCapturada> Captura::conexoes() const {
  std::lock_guard lock(guarda);
  return *gravando;
}

std::string selecaoDaMensagemPG(const std::string& mensagem) {
  std::string_view m = mensagem;
  // What the layer puts before the statement in the same message.
  for (;;) {
    if (comecaCom(m, "CLOSE ") || comecaCom(m, "SET STATEMENT_TIMEOUT") || comecaCom(m, "SAVEPOINT ")) {
      const auto fim = m.find(';');
      if (fim == std::string_view::npos) return {};
      m.remove_prefix(fim + 1);
    } else {
      break;
    }
  }
  if (comecaCom(m, "DECLARE ")) {
    constexpr std::string_view kPara = " CURSOR WITH HOLD FOR ";
    const auto i = m.find(kPara);
    const auto fim = m.rfind("\n;FETCH ");
    if (i == std::string_view::npos || fim == std::string_view::npos || fim < i) return {};
    return std::string(m.substr(i + kPara.size(), fim - i - kPara.size()));
  }
  if (comecaCom(m, "SELECT") || comecaCom(m, "WITH")) {
    const auto fim = m.find("\n;RELEASE SAVEPOINT ");
    return std::string(m.substr(0, fim));
  }
  return {};
}

}  // namespace norva::bench

// ---- The client-library functions stood in front of ----
// Each records what it is given (only while a capture runs) and calls the
// library's own definition with the same arguments.

using norva::bench::ConexaoCapturada;
using norva::bench::novaConexao;
using norva::bench::novaSelecao;
using norva::bench::original;

extern "C" PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  using F = PGconn* (*)(const char* const*, const char* const*, int);
  static const F f = original<F>("PQconnectStartParams");
  ConexaoCapturada c;
  for (int i = 0; keywords[i] != nullptr; ++i) c.parametrosPG.emplace_back(keywords[i], values[i] ? values[i] : "");
  novaConexao(std::move(c));
  return f(keywords, values, expand_dbname);
}

extern "C" int PQsendQuery(PGconn* conn, const char* query) {
  using F = int (*)(PGconn*, const char*);
  static const F f = original<F>("PQsendQuery");
  novaSelecao(norva::bench::selecaoDaMensagemPG(query));
  return f(conn, query);
}

extern "C" ISC_STATUS isc_attach_database(ISC_STATUS* status, short nomeTam, const ISC_SCHAR* nome,
                                          isc_db_handle* db, short dpbTam, const ISC_SCHAR* dpb) {
  using F = ISC_STATUS (*)(ISC_STATUS*, short, const ISC_SCHAR*, isc_db_handle*, short, const ISC_SCHAR*);
  static const F f = original<F>("isc_attach_database");
  ConexaoCapturada c;
  c.enderecoFB = nomeTam == 0 ? std::string(nome) : std::string(nome, static_cast<std::size_t>(nomeTam));
  c.dpbFB.assign(dpb, static_cast<std::size_t>(dpbTam));
  novaConexao(std::move(c));
  return f(status, nomeTam, nome, db, dpbTam, dpb);
}

extern "C" ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* st,
                                       unsigned short tam, const ISC_SCHAR* sql, unsigned short dialeto,
                                       XSQLDA* da) {
  using F = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*,
                           unsigned short, XSQLDA*);
  static const F f = original<F>("isc_dsql_prepare");
  const std::string texto = tam == 0 ? std::string(sql) : std::string(sql, tam);
  if (norva::bench::comecaCom(texto, "SELECT") || norva::bench::comecaCom(texto, "WITH")) novaSelecao(texto);
  return f(status, tr, st, tam, sql, dialeto, da);
}
