/*
 * Translates one statement twice for every database kind with a test catalogue. The two results
 * must be equal and end with CR LF, and they must hold no reserved bytes unless the input held
 * some. A catalogue failure and a translator error whose message holds "HORA[" are accepted. They
 * are recorded as marker texts that skip the output checks.
 */
#include "tools/fuzz/VerificaTraducao.h"

#include "db/translate/Traducao.h"

namespace norva::fuzz {

namespace {

struct FalhaCatalogo {};

// A catalogue that also answers with awkward names: names holding ".*" or
// ")", tables with no columns, and a failing query.
class CatalogoDeTeste : public db::traducao::Catalogo {
 public:
  // The table's first letter picks the answer: X gives awkward column names, E none, F a throw,
  // and anything else ID and NOME. An empty name gets no columns.
  std::vector<std::string> colunas(const std::string& tabela) override {
    if (tabela.empty()) return {};
    switch (tabela[0]) {
      case 'X': return {"*X", "A.*", "B)", " C "};
      case 'E': return {};
      case 'F': throw FalhaCatalogo{};
      default: return {"ID", "NOME"};
    }
  }
};

// Bytes from 0xF5 up count as reserved for the leak check.
bool reservado(char c) { return static_cast<unsigned char>(c) >= 0xF5; }

std::optional<std::string> traduzUmaVez(const std::string& sql, db::TipoBanco tipo, std::string& saida) {
  CatalogoDeTeste catalogo;
  try {
    saida = db::traducao::traduz(sql, tipo, &catalogo);
  } catch (const db::traducao::ErroTraducao& e) {
    // A translation error with any other message breaks the rule.
    if (std::string(e.what()).find("HORA[") == std::string::npos) return std::string("unexpected error: ") + e.what();
    saida = "<erro>";
  } catch (const FalhaCatalogo&) {
    saida = "<catalogo>";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> verificaTraducao(std::string_view entrada) {
  const std::string sql(entrada);
  bool entradaReservada = false;
  for (char c : sql) entradaReservada = entradaReservada || reservado(c);
  for (const db::TipoBanco t : db::kTiposBanco) {
    const std::string tipo(db::driverId(t));
    std::string a;
    std::string b;
    if (auto erro = traduzUmaVez(sql, t, a)) return *erro + " on " + tipo;
    if (auto erro = traduzUmaVez(sql, t, b)) return *erro + " on " + tipo;
    if (a != b) return std::string("two translations differ on ") + tipo;
    if (a == "<erro>" || a == "<catalogo>") continue;
    // An empty translation passes; any other must have CR LF as its last two bytes.
    if (!a.empty() && (a.size() < 2 || a.compare(a.size() - 2, 2, "\r\n") != 0)) {
      return std::string("translation does not end with CR LF on ") + tipo;
    }
    if (!entradaReservada) {
      for (char c : a) {
        if (reservado(c)) return std::string("a placeholder byte leaked on ") + tipo;
      }
    }
  }
  return std::nullopt;
}

}  // namespace norva::fuzz
