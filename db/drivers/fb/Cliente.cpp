/*
 * Converts text between the program's UTF-8 and the connection's character set, and turns a status
 * vector into EDatabaseError. paraServidor passes pure ASCII through untouched. It then rejects
 * invalid UTF-8 in UTF8 mode, or the first character the code page lacks otherwise, and converts.
 * doServidor keeps valid UTF-8 bytes as they are in UTF8 mode and otherwise reads them in the code
 * page. erro joins the interpreted messages and decodes them through doServidor.
 */
#include "db/drivers/fb/Cliente.h"

#include "base/CodePage.h"
#include "base/Texto.h"
#include "db/drivers/Driver.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace norva::db::drivers::fb {

namespace {

// Whether the bytes are UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). Row after row of a selection passes here: a plain loop.
bool utf8Valido(const char* p, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; }
    else return false;
    // A lead byte that promises more bytes than remain fails here rather than reading past n.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms fail against the minimum for their length: E0 80 80 decodes to 0 with len 3,
    // below 0x800.
    static constexpr char32_t kMinimo[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMinimo[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool soAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

const char* nomeConjunto(ConjuntoConexao c) {
  return c == ConjuntoConexao::Utf8 ? kConjuntoUtf8 : kConjuntoCaracteres;
}

EDatabaseError erro(const Status& s, const std::string& sql, ConjuntoConexao c) {
  std::string mensagem;
  const ISC_STATUS* p = s.v;
  char buf[1024];
  // fb_interpret advances p through the vector and returns 0 once it is exhausted, so every
  // message of the chain is appended.
  while (fb_interpret(buf, sizeof buf, &p) > 0) {
    if (!mensagem.empty()) mensagem += "; ";
    mensagem += buf;
  }
  std::string texto;
  doServidor(mensagem.data(), mensagem.size(), texto, c);
  mensagem = umaLinha(texto);
  // When nothing was interpreted, the message falls back to the numeric code taken from v[1].
  if (mensagem.empty()) mensagem = "erro desconhecido do Firebird (" + std::to_string(s.codigo()) + ")";
  return EDatabaseError(mensagem, std::to_string(s.codigo()), sql);
}

std::string paraServidor(const std::string& utf8, const std::string& sql, ConjuntoConexao conjunto) {
  if (soAscii(utf8)) return utf8;
  std::optional<char32_t> c;
  if (conjunto == ConjuntoConexao::Utf8) {
    if (!utf8Valido(utf8.data(), utf8.size())) c = base::kReplacementChar;
  } else {
    c = base::firstUnmappable(utf8);
  }
  if (c) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "U+%04X", static_cast<unsigned>(*c));
    std::string mostra;
    base::appendUtf8(mostra, *c);
    throw EDatabaseError(std::string("O texto tem um caractere que a página de código da conexão (") +
                             nomeConjunto(conjunto) + ") não representa: \"" + mostra + "\" (" + codigo + ")",
                         std::to_string(isc_transliteration_failed), sql);
  }
  return conjunto == ConjuntoConexao::Utf8 ? utf8 : base::utf8ToCodePage(utf8);
}

void doServidor(const char* p, std::size_t n, std::string& utf8, ConjuntoConexao c) {
  utf8.clear();  // keeps its buffer: a cursor fills the same values row after row
  if (c == ConjuntoConexao::Utf8 && utf8Valido(p, n)) {
    utf8.assign(p, n);
    return;
  }
  base::appendCodePageAsUtf8(utf8, std::string_view(p, n));
}

}  // namespace norva::db::drivers::fb
