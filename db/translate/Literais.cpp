#include "db/translate/Literais.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/Texto.h"

namespace norva::db::traducao {

namespace {

constexpr unsigned char kInicio = 0xFE;
// A value's token (a literal sqlQuote wrote) begins apart: no pass is ever
// shown its content.
constexpr unsigned char kInicioValor = 0xFD;
constexpr unsigned char kFim = 0xFF;
constexpr unsigned char kDigito0 = 0xF5;  // digits F5..FC, base 8

bool reservado(char c) { return static_cast<unsigned char>(c) >= kDigito0; }
bool digito(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= kDigito0 && b < kDigito0 + 8;
}

bool inicioDeToken(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b == kInicio || b == kInicioValor;
}

std::string token(std::size_t n, unsigned char inicio = kInicio) {
  std::string digitos;
  do {
    digitos.insert(digitos.begin(), static_cast<char>(kDigito0 + (n % 8)));
    n /= 8;
  } while (n > 0);
  return static_cast<char>(inicio) + digitos + static_cast<char>(kFim);
}

// The token starting at s[i]: its number and length, when it is whole.
std::optional<std::size_t> leToken(std::string_view s, std::size_t i, std::size_t& tamanho) {
  std::size_t j = i + 1;
  std::size_t n = 0;
  while (j < s.size() && digito(s[j]) && j - i <= 16) {
    n = n * 8 + static_cast<unsigned char>(s[j]) - kDigito0;
    ++j;
  }
  tamanho = j - i;
  if (!inicioDeToken(s[i]) || j == i + 1 || j >= s.size() ||
      static_cast<unsigned char>(s[j]) != kFim)
    return std::nullopt;
  tamanho = j - i + 1;
  return n;
}

// Whether `c` is exactly one whole token, and which; a value's token counts
// only when `valores` says so.
std::optional<std::size_t> tokenUnico(std::string_view c, std::size_t limite, bool valores) {
  if (c.empty() || !inicioDeToken(c[0])) return std::nullopt;
  if (!valores && static_cast<unsigned char>(c[0]) == kInicioValor) return std::nullopt;
  std::size_t tamanho = 0;
  const auto n = leToken(c, 0, tamanho);
  if (!n || tamanho != c.size() || *n >= limite) return std::nullopt;
  return n;
}

struct Literal {
  std::size_t abre;   // the opening quote
  std::size_t fecha;  // the closing quote
};

// The next place of one character, searched again only once passed.
class Proximo {
 public:
  Proximo(std::string_view s, char c) : s_(s), c_(c) {}
  std::size_t em(std::size_t de) {
    if (p_ == std::string_view::npos || p_ < de) {
      if (fim_) return std::string_view::npos;
      p_ = s_.find(c_, de);
      fim_ = p_ == std::string_view::npos;
    }
    return p_;
  }

 private:
  std::string_view s_;
  char c_;
  std::size_t p_ = std::string_view::npos;
  bool fim_ = false;
};

// The complete literals of s, in order, skipping comments and quoted names.
// The text between the characters that can open one of them is skipped by
// searches, not read byte by byte.
template <class F>
void percorreLiterais(std::string_view s, F&& cadaLiteral) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  Proximo aspas(s, '\''), hifen(s, '-'), barra(s, '/'), aspasDuplas(s, '"');
  while (i < n) {
    i = std::min({aspas.em(i), hifen.em(i), barra.em(i), aspasDuplas.em(i)});
    if (i >= n) break;
    const char c = s[i];
    if (c == '\'') {
      std::size_t k = i + 1;
      std::size_t fecha = std::string_view::npos;
      for (;;) {
        const std::size_t q = s.find('\'', k);
        if (q == std::string_view::npos) break;
        if (q + 1 < n && s[q + 1] == '\'') {
          k = q + 2;
          continue;
        }
        fecha = q;
        break;
      }
      if (fecha == std::string_view::npos) {
        ++i;  // an unterminated quote is left to the passes as written
        continue;
      }
      cadaLiteral(Literal{i, fecha});
      i = fecha + 1;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      const std::size_t cr = s.find('\r', i + 2);
      const std::size_t lf = s.find('\n', i + 2);
      const std::size_t fim = std::min(cr, lf);
      i = fim == std::string_view::npos ? n : fim;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const std::size_t fim = s.find("*/", i + 2);
      i = fim == std::string_view::npos ? i + 2 : fim + 2;
    } else if (c == '"') {
      const std::size_t fim = s.find('"', i + 1);
      i = fim == std::string_view::npos ? i + 1 : fim + 1;
    } else {
      ++i;
    }
  }
}

// The first byte F5..FF at or after `de` (npos when none), eight bytes at a
// time: such bytes are rare, and most texts hold none.
std::size_t proximoReservado(std::string_view s, std::size_t de) {
  constexpr std::uint64_t k7F = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t k0B = 0x0B0B0B0B0B0B0B0BULL;  // 0x75 + 0x0B = 0x80
  constexpr std::uint64_t k80 = 0x8080808080808080ULL;
  std::size_t i = de;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    // High bit set and low seven bits at least 0x75, byte by byte, no carry across bytes.
    if ((((x & k7F) + k0B) & x & k80) != 0) break;
  }
  for (; i < s.size(); ++i) {
    if (reservado(s[i])) return i;
  }
  return std::string_view::npos;
}

void copiaEscapando(std::string& out, std::string_view trecho, std::vector<std::string>& conteudos) {
  std::size_t i = 0;
  while (i < trecho.size()) {
    const std::size_t r = proximoReservado(trecho, i);
    if (r == std::string_view::npos) {
      out.append(trecho.substr(i));
      return;
    }
    out.append(trecho.substr(i, r - i));
    i = r;
    while (i < trecho.size() && reservado(trecho[i])) ++i;
    out.append(token(conteudos.size()));
    conteudos.emplace_back(trecho.substr(r, i - r));
  }
}

}  // namespace

TextoProtegido protege(std::string_view sql) {
  TextoProtegido p;
  p.texto.reserve(sql.size());
  std::size_t pos = 0;
  percorreLiterais(sql, [&](const Literal& l) {
    std::string_view antes = sql.substr(pos, l.abre - pos);
    const bool valor = antes.size() >= base::kSqlValueMark.size() &&
                       antes.substr(antes.size() - base::kSqlValueMark.size()) == base::kSqlValueMark;
    if (valor) antes.remove_suffix(base::kSqlValueMark.size());
    copiaEscapando(p.texto, antes, p.conteudos);
    const std::string_view conteudo = sql.substr(l.abre + 1, l.fecha - l.abre - 1);
    p.texto.push_back('\'');
    if (!conteudo.empty()) {
      p.texto.append(token(p.conteudos.size(), valor ? kInicioValor : kInicio));
      p.conteudos.emplace_back(conteudo);
    }
    p.texto.push_back('\'');
    pos = l.fecha + 1;
  });
  copiaEscapando(p.texto, sql.substr(pos), p.conteudos);
  return p;
}

std::string restaura(std::string_view texto, const std::vector<std::string>& conteudos) {
  std::string out;
  out.reserve(texto.size() + 64);
  std::size_t i = 0;
  while (i < texto.size()) {
    const std::size_t r = proximoReservado(texto, i);
    if (r == std::string_view::npos) {
      out.append(texto.substr(i));
      break;
    }
    out.append(texto.substr(i, r - i));
    i = r;
    std::size_t tamanho = 1;
    const auto n = leToken(texto, i, tamanho);
    if (n && *n < conteudos.size()) out.append(conteudos[*n]);
    i += tamanho;
  }
  return out;
}

bool revela(std::string& texto, const std::vector<std::string>& conteudos, const EscolheLiteral& escolhe) {
  std::string out;
  std::size_t pos = 0;
  bool algum = false;
  percorreLiterais(texto, [&](const Literal& l) {
    const std::string_view c = std::string_view(texto).substr(l.abre + 1, l.fecha - l.abre - 1);
    const auto n = tokenUnico(c, conteudos.size(), false);
    if (!n) return;
    const std::string& conteudo = conteudos[*n];
    for (char x : conteudo) {
      if (reservado(x)) return;
    }
    if (!escolhe(l.abre, conteudo)) return;
    if (!algum) out.reserve(texto.size() + 64);
    algum = true;
    out.append(texto, pos, l.abre + 1 - pos);
    out.append(conteudo);
    pos = l.fecha;
  });
  if (!algum) return false;
  out.append(texto, pos, std::string::npos);
  texto = std::move(out);
  return true;
}

void reprotege(std::string& texto, std::vector<std::string>& conteudos) {
  std::string out;
  out.reserve(texto.size());
  std::size_t pos = 0;
  percorreLiterais(texto, [&](const Literal& l) {
    const std::string_view c = std::string_view(texto).substr(l.abre + 1, l.fecha - l.abre - 1);
    if (c.empty() || tokenUnico(c, conteudos.size(), true)) return;
    out.append(texto, pos, l.abre + 1 - pos);
    out.append(token(conteudos.size()));
    conteudos.push_back(restaura(c, conteudos));
    pos = l.fecha;
  });
  if (pos == 0) return;
  out.append(texto, pos, std::string::npos);
  texto = std::move(out);
}

std::string escapa(std::string_view bruto, std::vector<std::string>& conteudos) {
  std::string out;
  copiaEscapando(out, bruto, conteudos);
  return out;
}

}  // namespace norva::db::traducao
