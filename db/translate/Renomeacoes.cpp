#include "db/translate/Renomeacoes.h"

#include <array>
#include <optional>
#include <utility>

#include "base/Texto.h"
#include "db/translate/Reescrita.h"
#include "db/translate/TextoSql.h"

namespace norva::db::traducao {

using namespace txt;

namespace {

using Par = std::pair<std::string_view, std::string_view>;

template <std::size_t N>
std::string renomeia(std::string_view s, const std::array<Par, N>& tabela) {
  std::string out(s);
  for (const auto& [de, para] : tabela) {
    if (achaCI(out, de) != npos) out = trocaTodasCI(out, de, para);
  }
  return out;
}

constexpr std::array<Par, 9> kComuns{{
    {"udf_len", "char_length"},
    {"udf_trim", "trim"},
    {"udf_replace", "replace"},
    {"UDF_DAY(", "EXTRACT(DAY FROM "},
    {"UDF_MONTH(", "EXTRACT(MONTH FROM "},
    {"UDF_YEAR(", "EXTRACT(YEAR FROM "},
    {"UDF_TRUNC", "TRUNC"},
    {"UDF_UPPER", "UPPER"},
    {"UDF_STRIP", "REPLACE"},
}};

constexpr std::array<Par, 4> kFirebird{{
    {"UDF_MINUTESBETWEEN(", "DATEDIFF(MINUTE, "},
    {"UDF_WEEKDAY(", "EXTRACT(WEEKDAY FROM "},
    {"UDF_HOUR(", "EXTRACT(HOUR FROM "},
    {"UDF_MINUTE(", "EXTRACT(MINUTE FROM "},
}};

// Rows 2 and 3 together turn current_time into current_timestamp and leave
// current_timestamp as it is, without doubling the suffix.
constexpr std::array<Par, 6> kOracle{{
    {"current_date", "sysdate"},
    {"current_timestamp", "current_time"},
    {"current_time", "current_timestamp"},
    {"char_length", "length"},
    {"coalesce", "nvl"},
    {"ASCII_CHAR", "CHR"},
}};

long long pos1(std::size_t p) { return p == npos ? 0 : static_cast<long long>(p) + 1; }

}  // namespace

std::string RenomeiaComuns(std::string_view s) { return renomeia(s, kComuns); }
std::string RenomeiaFirebird(std::string_view s) { return renomeia(s, kFirebird); }
std::string RenomeiaOracle(std::string_view s) { return renomeia(s, kOracle); }

std::size_t PosFechaParentese(std::string_view t) {
  // Hiding the first "(" and the first ")" of the rest again and again pairs
  // the k-th "(" with the k-th ")": walk both lists side by side.
  const std::string_view u = t.empty() ? t : t.substr(1);
  std::size_t o = u.find('(');
  std::size_t c = u.find(')');
  while (o != npos && c != npos && o < c) {
    o = u.find('(', o + 1);
    c = u.find(')', c + 1);
  }
  return c == npos ? 1 : c + 2;
}

std::string ConverteSubstring(std::string_view entrada) {
  // Each round rewrites the first SUBSTRING of the text into SUBSTR and the
  // text before it stays as it was: the next one is searched from just before
  // the rewritten call (the call's own text may hold one, or complete one).
  Reescrita r(entrada);
  Guarda guarda(entrada.size(), entrada.size() + 1);
  std::size_t desde = 0;
  while (true) {
    r.volta(desde);
    const std::string_view resto = r.resto();
    const std::size_t a = achaCI(resto, "SUBSTRING");
    if (a == npos || !guarda.continua(r.tamanho())) break;
    const std::string_view r1 = resto.substr(a + 9);
    const long long b = pos1(achaCI(r1, " FROM "));
    const std::string_view x = copia(r1, 1, b - 1);
    const std::string_view r2 = aPartirDe(r1, b + 6);
    const long long c = pos1(achaCI(r2, " FOR "));
    const std::string_view y = copia(r2, 1, c - 1);
    const std::string_view r3 = aPartirDe(r2, c + 5);
    // Every round shortens the text; anything else would not end.
    if (6 + x.size() + 1 + y.size() + 1 + r3.size() >= 9 + r1.size()) break;
    const std::size_t inicio = r.cursor() + a;
    r.avanca(a);
    r.escreve("SUBSTR");
    r.escreve(x);
    r.escreve(",");
    r.escreve(y);
    r.escreve(",");
    r.pula(resto.size() - a - r3.size());
    desde = inicio >= 8 ? inicio - 8 : 0;
  }
  return std::move(r).resultado();
}

std::string ConverteToChar(std::string_view s, std::string_view nome, std::string_view formato) {
  const std::size_t p = achaCI(s, nome);
  if (p == npos) return std::string(s);
  const std::string_view r = s.substr(p + nome.size());
  const std::size_t e = PosFechaParentese(r);
  std::string out(s.substr(0, p));
  out.append("(TO_CHAR(").append(copia(r, 1, static_cast<long long>(e))).append(",").append(txt::literal(formato)).append("))");
  out.append(aPartirDe(s, static_cast<long long>(p + nome.size() + e) + 1));
  return out;
}

std::string ReescreveMinutosEntre(std::string_view s) {
  const std::size_t p = achaCI(s, "UDF_MINUTESBETWEEN");
  if (p == npos) return std::string(s);
  // The text after the name and the one character that follows it, the "(".
  const std::string_view r = aPartirDe(s, static_cast<long long>(p) + 1 + 19);
  const auto e = static_cast<long long>(PosFechaParentese(r));
  const long long c = pos1(r.find(','));
  std::string out(s.substr(0, p));
  out.append("(extract(MINUTE FROM ").append(copia(r, 1, c - 1)).append(" - ").append(copia(r, c + 1, e - 1 - c)).append(" ))");
  out.append(aPartirDe(s, static_cast<long long>(p) + 1 + 19 + e));
  return out;
}

std::string ReescreveNvl(std::string_view s, std::string_view prefixo) {
  const std::size_t p = achaCI(s, "UDF_NVL");
  if (p == npos) return std::string(s);
  const std::string_view r = s.substr(p + 7);
  const auto e = static_cast<long long>(PosFechaParentese(r));
  const std::string argumento = trocaPrimeira(copia(r, 1, e - 1), "(", "");
  std::string out(s.substr(0, p));
  out.append(prefixo).append(argumento).append(",0)");
  out.append(aPartirDe(s, static_cast<long long>(p) + 1 + 7 + e));
  return out;
}

namespace {

// The call's replacement, from what follows "POSITION(" up to its first ")"
// (`fecha`, counted from 1): "a, b" or "a IN b" becomes INSTR(b,a) for
// Oracle, or #POSITION#(a IN b), named again later for PostgreSQL.
std::string chamadaNova(std::string_view r, long long fecha, FormaPosition forma) {
  const long long virgula = pos1(r.find(','));
  std::string_view a;
  std::string_view b;
  if (virgula != 0) {
    a = copia(r, 1, virgula - 1);
    b = copia(r, virgula + 1, fecha - virgula - 1);
  } else {
    const long long in = pos1(achaCI(r, " IN "));
    a = copia(r, 1, in - 1);
    b = copia(r, in + 4, fecha - in - 4);
  }
  std::string novo;
  if (forma == FormaPosition::Oracle) novo.append("INSTR(").append(b).append(",").append(a).append(")");
  else novo.append("#POSITION#(").append(a).append(" IN ").append(b).append(")");
  return novo;
}

// The calls rewritten in turn, as `ReescrevePosition` describes; nothing when
// the text holds a POSITION( in another letter case in front of the one to
// rewrite (the call text would then be searched for from there).
std::optional<std::string> reescreveEmOrdem(const std::string& s, FormaPosition forma) {
  // Each round rewrites the first POSITION( and leaves the text before it as
  // it was, so the next one is searched from just before the rewritten call.
  Guarda guarda(s.size(), contaCI(s, "POSITION("));
  Reescrita texto(s);
  std::size_t desde = 0;
  while (true) {
    texto.volta(desde);
    const std::string_view resto = texto.resto();
    const std::size_t i = resto.find("POSITION(");
    if (i == npos || !guarda.continua(texto.tamanho())) break;
    if (achaCI(resto, "POSITION(") != i) return std::nullopt;
    const std::string_view r = resto.substr(i + 9);
    const long long fecha = pos1(r.find(')'));
    const std::string novo = chamadaNova(r, fecha, forma);
    const std::size_t inicio = texto.cursor() + i;
    texto.avanca(i);
    texto.troca(9 + copia(r, 1, fecha).size(), novo);
    desde = inicio >= 8 ? inicio - 8 : 0;
  }
  return std::move(texto).resultado();
}

// The same rounds on the whole text each time: the call text is replaced
// where it first occurs in any letter case.
std::string reescreveGeral(std::string s, FormaPosition forma) {
  Guarda guarda(s.size(), contaCI(s, "POSITION("));
  for (std::size_t i = s.find("POSITION("); i != npos && guarda.continua(s.size()); i = s.find("POSITION(")) {
    const std::string_view r = std::string_view(s).substr(i + 9);
    const long long fecha = pos1(r.find(')'));
    std::string chamada = "POSITION(";
    chamada.append(copia(r, 1, fecha));
    const std::string novo = chamadaNova(r, fecha, forma);
    s = trocaPrimeiraCI(s, chamada, novo);
  }
  return s;
}

}  // namespace

std::string ReescrevePosition(std::string_view entrada, FormaPosition forma) {
  if (achaCI(entrada, "POSITION(") == npos && achaCI(entrada, "POSITION (") == npos) return std::string(entrada);
  const std::string s = trocaTodasCI(entrada, "POSITION (", "POSITION(");
  // Each round rewrites one call; a call whose arguments copy further
  // POSITION( texts would feed the loop for ever, so it runs at most once per
  // call present when it starts.
  std::optional<std::string> novo = reescreveEmOrdem(s, forma);
  std::string out = novo ? std::move(*novo) : reescreveGeral(s, forma);
  if (forma == FormaPosition::PostgreSQL) out = trocaTodasCI(out, "#POSITION#", "POSITION");
  return out;
}

}  // namespace norva::db::traducao
