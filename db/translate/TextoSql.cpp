/*
 * Implements the text helpers of the translation passes over UTF-8 bytes. Case-blind search picks
 * the rarest letter of the needle and checks candidates only at that letter's places. The
 * replacements build a new string in one left-to-right pass, and the cuts return views into the
 * caller's text. The line-break and message helpers produce new strings, and Guarda bounds the
 * passes' loops by rounds and by size.
 */
#include "db/translate/TextoSql.h"

#include <cstring>

#include "base/Texto.h"
#include "db/translate/PosicoesLetra.h"

namespace norva::db::traducao::txt {

namespace {

// Counterpart of maiuscula: only A..Z change, so bytes of multi-byte UTF-8 sequences stay as they
// are.
constexpr char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares n bytes of both texts with letters folded; the caller guarantees both hold n bytes.
bool iguaisCI(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (maiuscula(a[i]) != maiuscula(b[i])) return false;
  }
  return true;
}

template <bool CI>
std::string troca(std::string_view s, std::string_view de, std::string_view para, bool todas) {
  // An empty target would match everywhere, so the text is returned unchanged instead.
  if (de.empty()) return std::string(s);
  std::size_t hit = CI ? achaCI(s, de) : s.find(de);
  if (hit == npos) return std::string(s);
  std::string out;
  // Leaves room for a few longer replacements when the result can grow; a replacement that is not
  // longer never needs more than s.size().
  out.reserve(s.size() + (para.size() > de.size() ? 64 : 0));
  std::size_t pos = 0;
  if (!todas) {
    out.append(s.substr(0, hit)).append(para).append(s.substr(hit + de.size()));
    return out;
  }
  // Every occurrence; each search starts where the last one ended and reads
  // no further than the next occurrence (see achaCI).
  while (hit != npos) {
    out.append(s.substr(pos, hit - pos));
    out.append(para);
    // The next search starts after the replaced text, so matches never overlap and nothing in para
    // is searched: replacing "AA" in "AAA" replaces once and keeps the last A.
    pos = hit + de.size();
    hit = CI ? achaCI(s, de, pos) : s.find(de, pos);
  }
  out.append(s.substr(pos));
  return out;
}

bool quebra(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// How common a character is in statements (letters in upper case): searches
// start from the places of the least common letter of what they look for.
int frequencia(char c) {
  // Scores run from 25 for ' ' down to 1 for 'J'; any character not listed, digits included,
  // scores 0 and is the preferred anchor.
  static constexpr std::string_view kComuns = " OAETNIRDLSCMP_U.BGXHVFWJ";  // most common first
  const std::size_t p = kComuns.find(maiuscula(c));
  return p == npos ? 0 : static_cast<int>(kComuns.size() - p);
}

std::size_t achaCI(std::string_view s, std::string_view agulha, std::size_t de) {
  const std::size_t n = agulha.size();
  // An empty needle matches at de itself when de is inside the text or at its end.
  if (n == 0) return de <= s.size() ? de : npos;
  if (de >= s.size() || s.size() - de < n) return npos;
  std::size_t ancora = 0;
  for (std::size_t i = 1; i < n; ++i) {
    // Ties keep the earlier index: for "FROM", F scores 3, R 18, O 24 and M 13, so the anchor is F
    // at index 0.
    if (frequencia(agulha[i]) < frequencia(agulha[ancora])) ancora = i;
  }
  // Every place of that letter (either case) where a match could hold it, in
  // order, read no further than the first match.
  PosicoesLetra lugares(s, maiuscula(agulha[ancora]), minuscula(agulha[ancora]), de + ancora, s.size() - n + 1 + ancora);
  for (std::size_t q = lugares.proxima(); q != npos; q = lugares.proxima()) {
    // q - ancora is the match start; the range of places guarantees it is at least de and that n
    // bytes follow it.
    if (iguaisCI(s.data() + q - ancora, agulha.data(), n)) return q - ancora;
  }
  return npos;
}

TextoMaiusculo::TextoMaiusculo(std::string_view s) : texto_(s) {
  for (char& c : texto_) c = maiuscula(c);
}

std::size_t TextoMaiusculo::acha(std::string_view agulha, std::size_t de) const {
  // Short needles are folded into a stack buffer, so no allocation is made per search.
  if (agulha.size() <= 8) {
    char alvo[8];
    for (std::size_t i = 0; i < agulha.size(); ++i) alvo[i] = maiuscula(agulha[i]);
    return texto_.find(std::string_view(alvo, agulha.size()), de);
  }
  std::string alvo(agulha);
  for (char& c : alvo) c = maiuscula(c);
  return texto_.find(alvo, de);
}

std::size_t contaCI(std::string_view s, std::string_view agulha) {
  if (agulha.empty()) return 0;
  const TextoMaiusculo m(s);
  std::size_t n = 0;
  // Counts non-overlapping matches because the next search starts after the whole match: "aa"
  // occurs once in "aaa".
  for (std::size_t p = m.acha(agulha); p != npos; p = m.acha(agulha, p + agulha.size())) ++n;
  return n;
}

std::size_t conta(std::string_view s, std::string_view agulha) {
  if (agulha.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t p = s.find(agulha); p != npos; p = s.find(agulha, p + agulha.size())) ++n;
  return n;
}

std::string trocaTodas(std::string_view s, std::string_view de, std::string_view para) {
  return troca<false>(s, de, para, true);
}
std::string trocaTodasCI(std::string_view s, std::string_view de, std::string_view para) {
  return troca<true>(s, de, para, true);
}
std::string trocaPrimeira(std::string_view s, std::string_view de, std::string_view para) {
  return troca<false>(s, de, para, false);
}
std::string trocaPrimeiraCI(std::string_view s, std::string_view de, std::string_view para) {
  return troca<true>(s, de, para, false);
}

std::string_view copia(std::string_view s, long long inicio, long long quantos) {
  // A start below 1 becomes 1 without shortening the count, so copia("ABCDE", 0, 2) is "AB";
  // substr clamps a count that runs past the end.
  if (inicio < 1) inicio = 1;
  if (quantos <= 0 || inicio > static_cast<long long>(s.size())) return {};
  return s.substr(static_cast<std::size_t>(inicio - 1), static_cast<std::size_t>(quantos));
}

std::string_view aPartirDe(std::string_view s, long long inicio) {
  if (inicio < 1) inicio = 1;
  if (inicio > static_cast<long long>(s.size())) return {};
  return s.substr(static_cast<std::size_t>(inicio - 1));
}

std::string_view ate(std::string_view s, std::string_view agulha) {
  const std::size_t p = s.find(agulha);
  return p == npos ? std::string_view{} : s.substr(0, p);
}

std::string_view depois(std::string_view s, std::string_view agulha) {
  const std::size_t p = s.find(agulha);
  return p == npos ? std::string_view{} : s.substr(p + agulha.size());
}

std::string_view aparaInicio(std::string_view s) {
  // Every byte at or below a blank counts as blank, control characters included; bytes from 0x80
  // up never do, so multi-byte characters are kept.
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return s.substr(b);
}

std::string_view apara(std::string_view s) {
  s = aparaInicio(s);
  std::size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(0, e);
}

std::string_view aPartirDoCaractere(std::string_view s, std::size_t n) {
  if (n <= 1) return s;
  // A valid lead byte with its continuation bytes counts as one unit, or two for a four-byte
  // sequence (a surrogate pair); any other byte counts as one unit on its own.
  std::size_t pular = n - 1;  // 16-bit units to skip
  std::size_t i = 0;
  while (i < s.size() && pular > 0) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    std::size_t unidades = 1;
    if (b >= 0xC0 && b < 0xF5) {
      len = b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
      bool ok = i + len <= s.size();
      for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (!ok) len = 1;
      else if (len == 4) unidades = 2;
    }
    // Example: with n = 2 on a text starting with a four-byte character, pular is 1 and the
    // character needs 2, so all 4 bytes are skipped and the text from byte 4 is returned.
    if (unidades > pular) {  // the character would be split: drop it whole
      i += len;
      break;
    }
    pular -= unidades;
    i += len;
  }
  return s.substr(i);
}

std::string normalizaQuebras(std::string s) {
  if (s.empty()) return s;
  // Fast path: already in the read form (every LF after a CR, every CR
  // before an LF, a final CR LF).
  bool ok = s.size() >= 2 && s[s.size() - 2] == '\r' && s.back() == '\n';
  // Every CR or LF found must belong to a CR LF pair, and the text must end with CR LF; when both
  // hold, s is returned as it came.
  PosicoesLetra quebras(s, '\r', '\n', 0, s.size());
  for (std::size_t p = quebras.proxima(); ok && p != npos; p = quebras.proxima()) {
    ok = s[p] == '\r' ? p + 1 < s.size() && s[p + 1] == '\n' : p > 0 && s[p - 1] == '\r';
  }
  if (ok) return s;
  std::string out;
  out.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!quebra(c)) {
      out.push_back(c);
      continue;
    }
    // A CR LF pair is one break, and a lone CR or lone LF also becomes CR LF: "a\rb\n\n" gives
    // "a\r\nb\r\n\r\n".
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    out.append("\r\n");
  }
  // A last line without its line break gets one.
  if (!quebra(s.back())) out.append("\r\n");
  return out;
}

std::string paraMensagem(std::string_view s, std::size_t maximo) {
  std::string out = base::utf16Left(s, maximo);
  // The ellipsis is added only when the cut text is shorter than s.
  if (out.size() < s.size()) out += "...";
  for (char& c : out) {
    // Control bytes, CR and LF included, become blanks so the message stays on one line.
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  return out;
}


// The size limit is four times the starting size plus 16384 bytes: a loop over a 1000-byte
// statement stops once the text passes 20384 bytes.
Guarda::Guarda(std::size_t tamanhoInicial, std::size_t limite)
    : tamanhoMaximo_(4 * tamanhoInicial + 16384), restante_(limite) {}

bool Guarda::continua(std::size_t tamanhoAtual) {
  // Each true answer uses up one round; once restante_ reaches zero, every later call answers
  // false.
  if (restante_ == 0 || tamanhoAtual > tamanhoMaximo_) return false;
  --restante_;
  return true;
}

std::string literal(std::string_view texto) { return "'" + base::replaceAll(texto, "'", "''") + "'"; }

}  // namespace norva::db::traducao::txt
