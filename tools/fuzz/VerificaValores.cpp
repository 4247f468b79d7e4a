#include "tools/fuzz/VerificaValores.h"

#include <functional>
#include <iterator>
#include <vector>

#include "base/Texto.h"
#include "db/translate/Traducao.h"
#include "erp/SqlERP.h"
#include "flows/ComandosFluxos.h"
#include "tests/translate/SistemaStatements.h"

namespace norva::fuzz {

namespace {

using Linhas = std::vector<std::string>;

// A harmless value no rule touches, and the statements built around a value.
constexpr std::string_view kInofensivo = "qzxv";

struct Construtor {
  std::string nome;
  std::vector<db::TipoBanco> tipos;
  std::function<Linhas(const std::string&)> linhas;
  // What of the value the statement holds (the log message is cut first).
  std::function<std::string(const std::string&)> gravado = [](const std::string& v) { return v; };
};

std::string junta(const Linhas& l) {
  std::string s;
  for (const std::string& x : l) s += x + "\r\n";
  return s;
}

// Every quoting call of the flows and of the ERP data module, each slot on
// its own (the others harmless).
std::vector<Construtor> construtores() {
  const std::vector<db::TipoBanco> todos(std::begin(db::kTiposBanco), std::end(db::kTiposBanco));
  // The slots not under test hold a value of their own.
  const std::string i = "k1";
  std::vector<Construtor> c;
  for (const std::string t : {"0", "1", "2", "3"}) {
    c.push_back({"document status, key, type " + t, todos,
                 [t](const std::string& v) { return flows::AtualizaStatusNota("01", t, "S", v); }});
  }
  c.push_back({"document status, letter", todos, [i](const std::string& v) { return flows::AtualizaStatusNota("01", "0", v, i); }});
  c.push_back({"receivable status, title", todos, [](const std::string& v) { return flows::AtualizaStatusReceber("01", "E", v); }});
  c.push_back({"payable status, title", todos, [](const std::string& v) { return flows::AtualizaStatusPagar("01", "S", v); }});
  c.push_back({"receivable mark, batch id", todos, [i](const std::string& v) { return flows::MarcaReceberEnviado("01", v, i); }});
  c.push_back({"receivable mark, title", todos, [i](const std::string& v) { return flows::MarcaReceberEnviado("01", i, v); }});
  c.push_back({"payable mark, batch id", todos, [i](const std::string& v) { return flows::MarcaPagarEnviado("01", v, i); }});
  c.push_back({"payable mark, title", todos, [i](const std::string& v) { return flows::MarcaPagarEnviado("01", i, v); }});
  for (int slot = 0; slot < 4; ++slot) {
    c.push_back({"log insert, slot " + std::to_string(slot), todos, [slot, i](const std::string& v) {
                   const auto e = [&](int s) { return s == slot ? v : i; };
                   return erp::sqlLogIntegracao(e(0), e(1), e(2), e(3), erp::TStatusLogERP::slErro, "01");
                 }});
  }
  c.back().gravado = [](const std::string& v) { return base::utf16Left(v, 250); };
  return c;
}

std::string literalPuro(std::string_view v) { return "'" + base::replaceAll(v, "'", "''") + "'"; }

std::optional<std::string> traduzido(const std::string& sql, db::TipoBanco tipo, std::string& saida) {
  try {
    saida = db::traducao::traduz(sql, tipo, nullptr);
  } catch (const std::exception& e) {
    return std::string("translation failed: ") + e.what();
  }
  return std::nullopt;
}

// The statement with `valor` must translate as the one with the harmless
// value, the literal swapped.
std::optional<std::string> comparaCom(const std::string& com, const std::string& sem, const std::string& valor,
                                      db::TipoBanco tipo) {
  if (valor.empty()) return std::nullopt;  // a value cut to nothing is the empty text
  std::string a;
  std::string b;
  if (auto erro = traduzido(com, tipo, a)) return erro;
  if (auto erro = traduzido(sem, tipo, b)) return *erro + " (harmless value)";
  if (b.find(base::kSqlValueMark) != std::string::npos) return "a value mark reached the database:\n" + b;
  if (a != base::replaceAll(b, literalPuro(kInofensivo), literalPuro(valor))) {
    return "the value changed the statement:\n" + a;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> verificaValor(std::string_view entrada) {
  const std::string valor(entrada);
  // The empty text is NULL on Oracle and changes its comparisons on purpose;
  // a value holding the harmless one cannot be told from it.
  if (valor.empty() || valor.find(kInofensivo) != std::string::npos) return std::nullopt;
  static const std::vector<Construtor> lista = construtores();
  for (const Construtor& c : lista) {
    const std::string com = junta(c.linhas(valor));
    const std::string sem = junta(c.linhas(std::string(kInofensivo)));
    for (const db::TipoBanco tipo : c.tipos) {
      if (auto erro = comparaCom(com, sem, c.gravado(valor), tipo))
        return c.nome + " on " + std::string(db::driverId(tipo)) + ": " + *erro;
    }
  }
  // The statements the cycle and the commands send, every value slot at once.
  testes::ValoresSistema v;
  testes::ValoresSistema inofensivos;
  // (The log message is cut before it is quoted: the log insert above has it.)
  v.protocolo = v.chave = v.numero = v.numAp = v.chaveLog = valor;
  inofensivos.protocolo = inofensivos.chave = inofensivos.numero = inofensivos.numAp = inofensivos.chaveLog =
      std::string(kInofensivo);
  const auto com = testes::statementsDoSistema(v);
  const auto sem = testes::statementsDoSistema(inofensivos);
  for (std::size_t k = 0; k < com.size() && k < sem.size(); ++k) {
    for (const db::TipoBanco tipo : com[k].tipos) {
      if (auto erro = comparaCom(com[k].texto, sem[k].texto, valor, tipo))
        return com[k].nome + " on " + std::string(db::driverId(tipo)) + ": " + *erro;
    }
  }
  return std::nullopt;
}

}  // namespace norva::fuzz
