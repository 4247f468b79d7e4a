#include "db/translate/Oracle.h"

#include <array>

#include "base/Texto.h"
#include "db/translate/TextoSql.h"
#include "db/translate/Traducao.h"

namespace norva::db::traducao {

using namespace txt;

namespace {

// Position of `palavra` (ASCII capitals) in `s` upper-cased with the full
// Unicode rules: besides a..z, only the dotless i and the long s turn into
// ASCII capitals, so those are the only other characters that can match.
std::size_t achaMaiusculaUnicode(std::string_view s, std::string_view palavra) {
  if (s.find("\xC4\xB1") == npos && s.find("\xC5\xBF") == npos) return achaCI(s, palavra);
  std::u32string dobrado;
  std::vector<std::size_t> inicio;
  std::size_t byte = 0;
  base::forEachCodePoint(s, [&](char32_t c, bool valido) {
    char32_t m = c;
    if (c >= 'a' && c <= 'z') m = c - 'a' + 'A';
    else if (c == 0x0131) m = 'I';
    else if (c == 0x017F) m = 'S';
    dobrado.push_back(m);
    inicio.push_back(byte);
    byte += !valido ? 1 : c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  });
  const std::u32string alvo(palavra.begin(), palavra.end());
  const std::size_t p = dobrado.find(alvo);
  return p == std::u32string::npos ? npos : inicio[p];
}

// Every `agulha` ("= ''" or "=''") in turn, leftmost first.
std::string trocaComparacoesVazias(std::string_view s, std::string_view agulha) {
  std::string out;
  out.reserve(s.size() + 32);
  std::size_t pos = 0;
  for (std::size_t p = s.find(agulha); p != npos; p = s.find(agulha, pos)) {
    out.append(s.substr(pos, p - pos));
    if (!out.empty() && (out.back() == '>' || out.back() == '<')) {
      out.pop_back();
      out.append(" IS NOT NULL ");
    } else {
      out.append(" IS NULL ");
    }
    pos = p + agulha.size();
  }
  out.append(s.substr(pos));
  return out;
}

bool branco(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Whether the AS at `a` is the AS of a CAST to a type that keeps it.
bool asDeCast(std::string_view s, std::size_t a) {
  std::size_t k = a + 2;
  while (k < s.size() && static_cast<unsigned char>(s[k]) <= ' ') ++k;
  std::string janela;
  while (k < s.size() && janela.size() < 7) {
    if (s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n') {
      janela.push_back(' ');
      k += 2;
    } else {
      janela.push_back(maiuscula(s[k]));
      ++k;
    }
  }
  static constexpr std::array<std::string_view, 4> kTipos{"DECIMAL", "INTEGER", "VARCHAR", "NUMERIC"};
  for (std::string_view t : kTipos) {
    if (janela == t) return true;
  }
  const std::string_view quatro = std::string_view(janela).substr(0, 4);
  return quatro == "DATE" || quatro == "TIME";
}

}  // namespace

std::string AjustaVazioOracle(std::string_view entrada) {
  std::string s(entrada);
  // (No letters in these: an exact search finds what the case-blind one would.)
  if (s.find("<> ''") != npos) s = trocaTodasCI(s, "<> ''", " IS NOT NULL ");
  if (s.find("<>''") != npos) s = trocaTodasCI(s, "<>''", " IS NOT NULL ");
  // Without a comparison left to rewrite, the statement is as it stands.
  if (s.find("= ''") == npos && s.find("=''") == npos) return s;
  std::string cabeca;
  std::string corpo;
  bool partido = false;  // cabeca holds the statement up to its WHERE
  const bool alteracao = (achaMaiusculaUnicode(s, "UPDATE") != npos && achaMaiusculaUnicode(s, "SET") != npos) ||
                         (achaMaiusculaUnicode(s, "DELETE") != npos && achaMaiusculaUnicode(s, "FROM") != npos);
  if (alteracao) {
    const std::size_t w = achaMaiusculaUnicode(s, "WHERE");
    if (w != npos) {
      cabeca = s.substr(0, w);
      // The rest without its last two characters (the final CR LF, which the
      // next reading of the statement puts back).
      corpo = s.substr(w, s.size() - w - 2);
      partido = true;
    }
  }
  if (!partido) corpo = std::move(s);
  if (corpo.find("= ''") != npos) corpo = trocaComparacoesVazias(corpo, "= ''");
  if (corpo.find("=''") != npos) corpo = trocaComparacoesVazias(corpo, "=''");
  if (!partido) return corpo;
  return cabeca + corpo;
}

std::string RemoveAsOracle(std::string_view s) {
  // One scan from left to right: an AS that is removed leaves ")" or a blank
  // on its left and a blank or "(" on its right, so no new AS can form across
  // it, and every other AS is passed over as written.
  std::string out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (std::size_t a = achaCI(s, "AS"); a != npos; a = achaCI(s, "AS", i)) {
    const std::size_t posicao = out.size() + (a - i) + 1;  // from 1, in the text as it stands
    const std::size_t tamanho = out.size() + (n - i);
    if (!(posicao > 1 && posicao + 1 < tamanho)) break;
    // Back over blanks, CR and LF: the first other character must be ")".
    char anterior = '\0';
    for (std::size_t k = a; k > i; --k) {
      if (!branco(s[k - 1])) {
        anterior = s[k - 1];
        break;
      }
    }
    if (anterior == '\0') {
      for (std::size_t k = out.size(); k > 0; --k) {
        if (!branco(out[k - 1])) {
          anterior = out[k - 1];
          break;
        }
      }
    }
    const char seguinte = s[a + 2];
    const bool remove = anterior == ')' && (branco(seguinte) || seguinte == '(') && !asDeCast(s, a);
    out.append(s.substr(i, a - i));
    if (!remove) out.append(s.substr(a, 2));
    i = a + 2;
  }
  out.append(s.substr(i));
  return out;
}

void CarregaAliases(std::string_view s, ListaAliases& lista) {
  const std::string texto = base::asciiUpper(apara(trocaTodas(s, "\r\n", "  ")));
  std::string_view u(texto);
  std::size_t f = u.find(" FROM ");
  std::size_t j = u.find(" JOIN ");
  while (f != npos || j != npos) {
    const std::size_t k = (f != npos && (j == npos || f < j)) ? f : j;
    u = u.substr(k + 6);
    const std::string tabela(ate(u, " "));
    u = depois(u, " ");
    const std::string alias(ate(u, " "));
    u = depois(u, " ");
    lista.push_back({alias, TBaseAlias{tabela}});
    f = u.find(" FROM ");
    j = u.find(" JOIN ");
  }
}

std::string ColunasTabela(Catalogo& catalogo, const std::string& tabela, std::string_view alias) {
  const std::vector<std::string> nomes = catalogo.colunas(tabela);
  std::string out;
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    if (i > 0) out.append(alias);
    out.append(".").append(apara(nomes[i]));
    out.append(i + 1 == nomes.size() ? " " : ", ");
  }
  return out;
}

std::string ExpandeColunas(std::string_view entrada, Catalogo* catalogo) {
  if (achaCI(entrada, "DISTINCT") == npos && achaCI(entrada, "GROUP BY") == npos) return std::string(entrada);
  std::string s(entrada);
  if (s.find(".*") != npos) {
    ListaAliases lista;
    CarregaAliases(s, lista);
    // The text as it stands is out + s[pos..]; each ".*" is handled once,
    // leftmost first, and the scan goes on after it, so a ".*" that stays (a
    // word holding ")" before it) or a column name holding ".*" cannot hold
    // the pass.
    std::string out;
    std::size_t pos = 0;
    std::size_t inicio = 0;  // blanks trimmed from the front of the text
    while (inicio < s.size() && static_cast<unsigned char>(s[inicio]) <= ' ') ++inicio;
    const auto em = [&](std::size_t k) { return k < out.size() ? out[k] : s[pos + k - out.size()]; };
    for (std::size_t p = s.find(".*"); p != npos; p = s.find(".*", pos)) {
      const std::size_t tamanho = out.size() + (s.size() - pos);
      std::size_t fim = tamanho;  // end of the trimmed text
      while (fim > inicio && static_cast<unsigned char>(em(fim - 1)) <= ' ') --fim;
      const std::size_t ponto = out.size() + (p - pos);
      // T[1 .. P-1] of the trimmed text, CR LF read as two blanks.
      const std::size_t ate = std::min(inicio + ponto, fim);
      const auto quebraEm = [&](std::size_t k) {
        return (em(k) == '\r' && k + 1 < tamanho && em(k + 1) == '\n') || (em(k) == '\n' && k > 0 && em(k - 1) == '\r');
      };
      std::size_t k = ate;
      while (k > inicio && em(k - 1) != ' ' && em(k - 1) != ',' && !quebraEm(k - 1)) --k;
      std::string w;
      for (std::size_t x = k; x < ate; ++x) w.push_back(maiuscula(em(x)));
      std::string texto;
      bool troca = w.find(')') == npos;
      if (troca) {
        const EntradaAlias* achado = nullptr;
        for (const EntradaAlias& e : lista) {
          if (e.alias == w) {
            achado = &e;
            break;
          }
        }
        if (achado == nullptr) {
          texto = "*";
        } else if (achado->base.NmBase.empty()) {
          troca = false;  // no table to ask the catalogue about: the ".*" stays
        } else {
          if (catalogo == nullptr) throw ErroTraducao("no Oracle catalogue to expand " + w + ".*");
          texto = ColunasTabela(*catalogo, achado->base.NmBase, w);
        }
      }
      out.append(s, pos, p - pos);
      if (troca) out.append(texto);
      else out.append(".*");
      pos = p + 2;
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
  }
  return trocaTodas(s, "@@@@@@@@", "DISTINCT");
}

}  // namespace norva::db::traducao
