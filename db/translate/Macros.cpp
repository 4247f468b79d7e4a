/*
 * Expands the bracket macros LIST, HORA, WEEK_NUMBER and FIRST, and the TI_BLOB marker, into the
 * SQL of each database kind. Each public Expande function hands expandeMacros a lambda that
 * rewrites one macro's inner text. expandeMacros first collects the NAME[...] regions side by side
 * and applies them in one go through TrocaRegioes. When those regions fail its check, or an
 * application is refused, it falls back to expandeEmRodadas, which rescans the whole text after
 * every replacement. TI_BLOB follows the same shape: tiBlobDeUmaVez first, then a scan over a
 * copy, with a Guarda bounding each loop.
 */
#include "db/translate/Macros.h"

#include <cctype>
#include <functional>
#include <optional>

#include "base/Texto.h"
#include "db/translate/TextoSql.h"
#include "db/translate/Traducao.h"
#include "db/translate/TrocaRegioes.h"

namespace norva::db::traducao {

using namespace txt;

namespace {

// A 0-based position made 1-based, with npos read as 0; for example 4 gives 5, so FIRST can do its
// bounds arithmetic even when a parenthesis is missing.
long long pos1(std::size_t p) { return p == npos ? 0 : static_cast<long long>(p) + 1; }

// The frame of the four bracket macros: the first NAME[ up to the first "]"
// after it is one macro; every identical macro text is replaced at once.
// A NAME[ with no "]" after it ends the pass and stays as written (no later
// macro can have one either).
using Expansao = std::function<std::string(std::string_view)>;

// The rounds one by one on the whole text: for macros nested in macros, or
// expansions that form the name anew.
std::string expandeEmRodadas(std::string s, const std::string& abre, const Expansao& expande) {
  // A legal statement needs one round per macro. Expansions that carry the
  // name on (nested or broken macros) are cut off by the guard.
  Guarda guarda(s.size(), conta(s, abre) + conta(s, "]") + 1);
  // Every round searches again from the start, because a replacement shifts every later position.
  for (std::size_t i = s.find(abre); i != npos && guarda.continua(s.size()); i = s.find(abre)) {
    const std::size_t j = s.find(']', i);
    if (j == npos) break;
    const std::string macro = s.substr(i, j - i + 1);
    // The inner text lies between NAME[ and the closing bracket; for example "LIST[a,'/']" with
    // abre "LIST[" gives "a,'/'".
    const std::string expansao = expande(std::string_view(macro).substr(abre.size(), macro.size() - abre.size() - 1));
    s = trocaTodas(s, macro, expansao);
  }
  return s;
}

std::string expandeMacros(std::string_view entrada, std::string_view nome, const Expansao& expande) {
  const std::string abre = std::string(nome) + "[";
  const std::string_view s = entrada;
  // Nothing to expand: the text comes back as an unchanged copy.
  if (s.find(abre) == npos) return std::string(s);
  // Macros side by side, each expanded once where it stands.
  TrocaRegioes macros(s, abre, false);
  // The next search starts after the "]" just used, so the collected regions never overlap.
  for (std::size_t i = s.find(abre); i != npos;) {
    const std::size_t j = s.find(']', i);
    if (j == npos) break;
    macros.adiciona(i, j + 1);
    i = s.find(abre, j + 1);
  }
  const std::size_t ultimoFecha = s.rfind(']');
  // The position of the last "]" goes to confere; when the regions do not pass, the round-by-round
  // path runs on the original text instead.
  if (!macros.confere(ultimoFecha == npos ? 0 : ultimoFecha)) return expandeEmRodadas(std::string(s), abre, expande);
  Guarda guarda(s.size(), conta(s, abre) + conta(s, "]") + 1);
  for (std::size_t k = 0; k < macros.quantas(); ++k) {
    if (macros.aplicada(k)) continue;
    if (!guarda.continua(macros.tamanho())) break;
    const std::string_view macro = macros.texto(k);
    // A refused application abandons the partial result in macros and restarts in rounds from the
    // untouched text s.
    if (!macros.aplica(k, expande(macro.substr(abre.size(), macro.size() - abre.size() - 1)))) {
      return expandeEmRodadas(std::string(s), abre, expande);
    }
  }
  return macros.resultado();
}

// The platform's text-to-Boolean reading: True or False in any letter case,
// or a number (0 is false, any other number true). Nothing is trimmed.
bool lidoComoNumero(std::string_view f, bool& valor) {
  // Accepts an optional sign, digits with an optional fraction, and an optional exponent that
  // needs at least one digit. Only mantissa digits decide the value: "0e5" and "0.00" are false,
  // "-2" and ".5" are true.
  std::size_t i = 0;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
  bool digitos = false;
  bool naoZero = false;
  while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
    digitos = true;
    naoZero = naoZero || f[i] != '0';
    ++i;
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
      digitos = true;
      naoZero = naoZero || f[i] != '0';
      ++i;
    }
  }
  // A sign or a dot alone, such as "+" or ".", is not a number.
  if (!digitos) return false;
  if (i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
    ++i;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
    bool expoente = false;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
      expoente = true;
      ++i;
    }
    if (!expoente) return false;
  }
  // Trailing text makes the whole flag invalid; for example " 1" with its leading blank and "1 "
  // both fail.
  if (i != f.size()) return false;
  valor = naoZero;
  return true;
}

bool comoBooleano(std::string_view f, std::string_view macro) {
  if (base::equalsIgnoreAsciiCase(f, "TRUE")) return true;
  if (base::equalsIgnoreAsciiCase(f, "FALSE")) return false;
  bool valor = false;
  if (lidoComoNumero(f, valor)) return valor;
  // An empty flag, as in a HORA macro with no comma, also lands here, since it is neither a word
  // nor a number.
  throw ErroTraducao("'" + paraMensagem(f) + "' is not a valid boolean value (flag of HORA[" + paraMensagem(macro) + "])");
}

}  // namespace

std::string ExpandeList(std::string_view s, TipoBanco tipo) {
  return expandeMacros(s, "LIST", [&](std::string_view inner) {
    // Without a comma the expression x is empty.
    const std::size_t virgula = inner.find(',');
    const std::string_view x = virgula == npos ? std::string_view{} : inner.substr(0, virgula);
    // The separator: between the first quote after the expression and the next one.
    const std::size_t q1 = inner.find('\'', x.size());
    const std::size_t q2 = q1 == npos ? npos : inner.find('\'', q1 + 1);
    std::string sep;
    if (q1 != npos) {
      // The substring runs through the closing quote, and every quote is then removed. For
      // example, in "NOME,', ',NOME" q1 is 5 and q2 is 8, so ", '" becomes ", ".
      sep = trocaTodas(inner.substr(q1 + 1, q2 == npos ? npos : q2 - q1), "'", "");
    }
    std::string_view ordem;
    if (q2 != npos) {
      // The ordering is everything after the comma that follows the separator; only the Oracle
      // form uses it.
      const std::size_t v = inner.find(',', q2);
      if (v != npos) ordem = inner.substr(v + 1);
    }
    std::string out;
    switch (tipo) {
      case TipoBanco::Firebird:
        out.append("LIST(").append(x).append(", ").append(txt::literal(sep)).append(")");
        break;
      case TipoBanco::PostgreSQL:
        out.append("STRING_AGG(").append(x).append(", ").append(txt::literal(sep)).append(")");
        break;
      case TipoBanco::Oracle: {
        const std::string semDistinct = trocaTodasCI(x, "DISTINCT", "");
        // For sep "," the pattern is "([^,]+)(,\1)*(,|$)". Replacing it with \1\3 collapses runs
        // of equal neighbouring items, and the outer REGEXP_REPLACE then deletes doubled
        // separators.
        const std::string padrao = "([^" + sep + "]+)(" + sep + "\\1)*(" + sep + "|$)";
        out.append("REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E,").append(semDistinct).append(",");
        out.append(txt::literal(sep)).append(").EXTRACT(").append(txt::literal("//text()")).append(") ORDER BY ").append(ordem);
        out.append(").GETCLOBVAL() ,").append(txt::literal(padrao)).append(", ").append(txt::literal("\\1\\3")).append(") ,");
        out.append(txt::literal("(" + sep + sep + ")")).append(",").append(txt::literal("")).append(") ");
        break;
      }
    }
    return out;
  });
}

std::string ExpandeHora(std::string_view s, TipoBanco tipo) {
  return expandeMacros(s, "HORA", [&](std::string_view inner) {
    const std::size_t virgula = inner.find(',');
    const std::string_view x = virgula == npos ? std::string_view{} : inner.substr(0, virgula);
    const std::string_view f = virgula == npos ? std::string_view{} : inner.substr(virgula + 1);
    // The flag is read for every database kind, so an invalid flag raises even where it would not
    // change the output.
    const bool comData = comoBooleano(f, inner);
    switch (tipo) {
      case TipoBanco::Firebird:
        // Only Firebird, with a false flag, keeps just the trimmed part of x from character 11 on.
        if (!comData) return std::string(apara(aPartirDoCaractere(x, 11)));
        return std::string(x);
      case TipoBanco::Oracle:
      case TipoBanco::PostgreSQL: return std::string(x);
    }
    // Reached only for a TipoBanco outside the three handled cases.
    tipoBancoInvalido();
  });
}

std::string ExpandeWeekNumber(std::string_view s, TipoBanco tipo) {
  return expandeMacros(s, "WEEK_NUMBER", [&](std::string_view inner) -> std::string {
    const std::string_view x = apara(inner);
    switch (tipo) {
      case TipoBanco::Firebird: return "EXTRACT(WEEK FROM " + std::string(x) + ")";
      case TipoBanco::Oracle:
      case TipoBanco::PostgreSQL: return "TO_CHAR(" + std::string(x) + "," + txt::literal("IW") + ")";
    }
    tipoBancoInvalido();
  });
}

std::string ExpandeFirst(std::string_view s, TipoBanco tipo) {
  return expandeMacros(s, "FIRST", [&](std::string_view bruto) -> std::string {
    // CR LF becomes a single space, so the clauses are found on one line.
    const std::string inner = trocaTodas(bruto, "\r\n", " ");
    const std::string_view v(inner);
    bool externo = true;
    // The quoted marker 'E' selects the outer form, which wraps the query. Otherwise 'I' selects
    // the inner form; with neither marker, b is npos and the count is searched from the start.
    std::size_t b = v.find("'E'");
    if (b == npos) {
      externo = false;
      b = v.find("'I'");
    }
    const std::size_t abre = v.find('(');
    const std::size_t fecha = v.rfind(')');
    const std::string sel(apara(copia(v, pos1(abre) + 1, pos1(fecha) - pos1(abre) - 1)));
    // The count n is everything after the first comma past the marker, trimmed.
    const std::size_t virgula = v.find(',', b == npos ? 0 : b);
    const std::string n(apara(virgula == npos ? std::string_view{} : v.substr(virgula + 1)));
    std::string_view alias;
    if (fecha != npos) {
      // The alias lies between the last ")" and the next comma; only the PostgreSQL outer form
      // uses it.
      const std::size_t depoisFecha = v.find(',', fecha);
      if (depoisFecha != npos) alias = apara(v.substr(fecha + 1, depoisFecha - fecha - 1));
    }
    const std::string maiusc = [&] {
      std::string u(sel);
      for (char& c : u) c = maiuscula(c);
      return u;
    }();
    // maiuscula maps one char to one char, so positions found in maiusc index sel directly.
    const std::size_t w = maiusc.find("WHERE");
    std::size_t g = maiusc.find("GROUP BY");
    if (g == npos) g = maiusc.find("ORDER BY");
    switch (tipo) {
      case TipoBanco::Firebird: return "SELECT FIRST " + n + " " + std::string(aPartirDoCaractere(sel, 7));
      case TipoBanco::Oracle: {
        if (externo) return "SELECT * FROM (" + sel + ") WHERE ROWNUM <= " + n;
        const std::string cond = "ROWNUM <= " + n;
        // For sel "SELECT A FROM T WHERE X=1" and n "5" this gives "SELECT A FROM T WHERE ROWNUM
        // <= 5 AND  X=1".
        if (w != npos) return sel.substr(0, w + 5) + " " + cond + " AND " + sel.substr(w + 5);
        if (g != npos) return sel.substr(0, g) + " WHERE  " + cond + " " + sel.substr(g);
        return sel + " WHERE " + cond;
      }
      case TipoBanco::PostgreSQL: {
        if (externo) return "SELECT * FROM (" + sel + " LIMIT " + n + ") " + std::string(alias);
        const std::string lim = "LIMIT " + n;
        // The LIMIT always goes last, after any WHERE, GROUP BY or ORDER BY.
        if (w != npos) return sel.substr(0, w) + " WHERE " + sel.substr(w + 5) + " " + lim;
        if (g != npos) return sel.substr(0, g) + " " + sel.substr(g) + " " + lim;
        return sel + " " + lim;
      }
    }
    tipoBancoInvalido();
  });
}

namespace {

std::string traducaoTiBlob(std::string_view chamada, TipoBanco tipo) {
  // Drops the marker (case-blind) and every parenthesis; for example "TI_BLOB(C.OBS)" becomes
  // "C.OBS", and on Oracle "dbms_lob.substr(C.OBS) ".
  std::string x = trocaTodasCI(chamada, "TI_BLOB", "");
  x = trocaTodas(x, ")", "");
  x = trocaTodas(x, "(", "");
  switch (tipo) {
    case TipoBanco::Oracle: x = "dbms_lob.substr(" + x + ") "; break;
    case TipoBanco::Firebird:
    case TipoBanco::PostgreSQL: break;
  }
  return x;
}

// The calls of the text: from each TI_BLOB up to the first ")" after it; the
// scan goes on after that ")".
template <class F>
void percorreChamadas(std::string_view t, F&& cadaChamada) {
  // t is narrowed after each call, so every search can begin at its start.
  for (std::size_t i = t.find("TI_BLOB"); i != npos; i = t.find("TI_BLOB")) {
    const std::string_view c = apara(t.substr(i));
    const std::size_t fecha = c.find(')');
    // c.data() points into the caller's text, and the caller's offsets depend on that. The length
    // is npos when no ")" follows.
    cadaChamada(c.data(), fecha == npos ? npos : fecha + 1);
    t = apara(depois(apara(t.substr(i)), ")"));
  }
}

// Every call replaced where it stands, when the statement allows it (see TrocaRegioes).
std::optional<std::string> tiBlobDeUmaVez(const std::string& s, TipoBanco tipo) {
  TrocaRegioes chamadas(s, "TI_BLOB", true);
  percorreChamadas(s, [&](const char* inicio, std::size_t tamanho) {
    if (tamanho != npos) chamadas.adiciona(static_cast<std::size_t>(inicio - s.data()), static_cast<std::size_t>(inicio - s.data()) + tamanho);
  });
  const std::size_t ultimoFecha = s.rfind(')');
  if (!chamadas.confere(ultimoFecha == npos ? 0 : ultimoFecha)) return std::nullopt;
  Guarda guarda(s.size(), s.size() + 1);
  for (std::size_t k = 0; k < chamadas.quantas(); ++k) {
    if (!guarda.continua(chamadas.tamanho())) break;
    // A refused application makes the whole one-go attempt fail, and ExpandeTiBlob falls back to
    // its scan.
    if (!chamadas.aplicada(k) && !chamadas.aplica(k, traducaoTiBlob(chamadas.texto(k), tipo))) return std::nullopt;
  }
  return chamadas.resultado();
}

}  // namespace

std::string ExpandeTiBlob(std::string_view entrada, TipoBanco tipo) {
  // Existing dbms_lob.substr calls are renamed to TI_BLOB first, so they are treated like the
  // marker; on Oracle they are rebuilt.
  std::string s = achaCI(entrada, "dbms_lob.substr") == npos ? std::string(entrada)
                                                              : trocaTodasCI(entrada, "dbms_lob.substr", "TI_BLOB");
  if (s.find("TI_BLOB") == npos) return s;
  if (std::optional<std::string> novo = tiBlobDeUmaVez(s, tipo)) return std::move(*novo);
  // The scan walks a copy of the text; the replacements go into s, each one
  // over the whole text. The copy only shrinks, and a TI_BLOB without ")"
  // after it ends the scan.
  const std::string copiaInicial = s;
  std::string_view t(copiaInicial);
  Guarda guarda(s.size(), t.size() + 1);
  for (std::size_t i = t.find("TI_BLOB"); i != npos && guarda.continua(s.size()); i = t.find("TI_BLOB")) {
    const std::string_view c = apara(t.substr(i));
    const std::size_t fecha = c.find(')');
    if (fecha != npos) {
      const std::string_view chamada = c.substr(0, fecha + 1);
      // Every case-blind occurrence of this exact call text in s is replaced, not only the one
      // found.
      s = trocaTodasCI(s, chamada, traducaoTiBlob(chamada, tipo));
    }
    t = apara(depois(apara(t.substr(i)), ")"));
  }
  return s;
}

}  // namespace norva::db::traducao
