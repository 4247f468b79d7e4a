/*
 * Keeps one recording of connections and statements at a time behind the mutex guarda. Captura
 * creates and destroys the list, capturaConexao appends a connection, and each later statement is
 * filed under the most recent one. The atomic flag lets capturaAtiva be read without the lock. The
 * message parsers peel off what the layer wraps around a PostgreSQL statement.
 */
#include "bench/ciclo/Captura.h"

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace norva::bench {
namespace {

std::mutex guarda;
std::unique_ptr<std::vector<ConexaoCapturada>> gravando;  // guarded by `guarda`
std::atomic<bool> ativa{false};

}  // namespace

Captura::Captura() {
  std::lock_guard lock(guarda);
  // A second Captura while one lives throws std::logic_error and leaves the first untouched.
  if (gravando) throw std::logic_error("captura: já há uma em curso");
  gravando = std::make_unique<std::vector<ConexaoCapturada>>();
  ativa = true;
}

Captura::~Captura() {
  std::lock_guard lock(guarda);
  ativa = false;
  gravando.reset();
}

std::vector<ConexaoCapturada> Captura::conexoes() const {
  std::lock_guard lock(guarda);
  return *gravando;
}

bool capturaAtiva() { return ativa; }

void capturaConexao(ConexaoCapturada c) {
  std::lock_guard lock(guarda);
  if (gravando) gravando->push_back(std::move(c));
}

void capturaSelecao(std::string sql) {
  if (sql.empty()) return;
  std::lock_guard lock(guarda);
  // A statement seen before any connection was captured is dropped.
  if (gravando && !gravando->empty()) gravando->back().selecoes.push_back(std::move(sql));
}

void capturaInstrucao(std::string sql) {
  if (comecaCom(sql, "SELECT") || comecaCom(sql, "WITH")) return capturaSelecao(std::move(sql));
  // Only the first keyword decides, with no leading blanks skipped: " SELECT 1" is filed nowhere.
  if (!comecaCom(sql, "UPDATE") && !comecaCom(sql, "INSERT") && !comecaCom(sql, "DELETE")) return;
  std::lock_guard lock(guarda);
  if (gravando && !gravando->empty()) gravando->back().alteracoes.push_back(std::move(sql));
}

bool comecaCom(std::string_view s, std::string_view palavra) {
  if (s.size() < palavra.size()) return false;
  for (std::size_t i = 0; i < palavra.size(); ++i) {
    // Only s is folded to capitals, so palavra must already be in capitals; an empty palavra
    // matches anything.
    if (std::toupper(static_cast<unsigned char>(s[i])) != palavra[i]) return false;
  }
  return true;
}

std::string instrucaoDaMensagemPG(const std::string& mensagem) {
  std::string_view m = mensagem;
  while (comecaCom(m, "CLOSE ") || comecaCom(m, "SET STATEMENT_TIMEOUT") || comecaCom(m, "SAVEPOINT ")) {
    const auto fim = m.find(';');
    if (fim == std::string_view::npos) break;
    m.remove_prefix(fim + 1);
  }
  if (comecaCom(m, "DECLARE ")) {
    // "DECLARE c ... CURSOR WITH HOLD FOR <select>\n", alone (pipelined with
    // its first FETCH) or followed by ";FETCH ..." in one message.
    constexpr std::string_view kPara = " CURSOR WITH HOLD FOR ";
    const auto i = m.find(kPara);
    if (i != std::string_view::npos) {
      std::string_view selecao = m.substr(i + kPara.size());
      // rfind takes the last FETCH, so "DECLARE c NO SCROLL CURSOR WITH HOLD FOR SELECT 1\n;FETCH
      // 100 FROM c" yields "SELECT 1".
      const auto fim = selecao.rfind("\n;FETCH ");
      if (fim != std::string_view::npos) {
        selecao = selecao.substr(0, fim);
      } else if (!selecao.empty() && selecao.back() == '\n') {
        selecao.remove_suffix(1);
      }
      return std::string(selecao);
    }
  }
  // Without a savepoint release the whole rest is kept; "SAVEPOINT s;UPDATE t SET x=1\n;RELEASE
  // SAVEPOINT s" gives "UPDATE t SET x=1".
  return std::string(m.substr(0, m.find("\n;RELEASE SAVEPOINT ")));
}

std::string selecaoDaMensagemPG(const std::string& mensagem) {
  std::string sql = instrucaoDaMensagemPG(mensagem);
  return comecaCom(sql, "SELECT") || comecaCom(sql, "WITH") ? sql : std::string{};
}

}  // namespace norva::bench
