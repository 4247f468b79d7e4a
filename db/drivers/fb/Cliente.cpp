#include "db/drivers/fb/Cliente.h"

#include "base/CodePage.h"
#include "base/Texto.h"
#include "db/drivers/Driver.h"

#include <algorithm>
#include <cstdio>

namespace norva::db::drivers::fb {

EDatabaseError erro(const Status& s, const std::string& sql) {
  std::string mensagem;
  const ISC_STATUS* p = s.v;
  char buf[1024];
  while (fb_interpret(buf, sizeof buf, &p) > 0) {
    if (!mensagem.empty()) mensagem += "; ";
    mensagem += buf;
  }
  mensagem = umaLinha(base::codePageToUtf8(mensagem));
  if (mensagem.empty()) mensagem = "erro desconhecido do Firebird (" + std::to_string(s.codigo()) + ")";
  return EDatabaseError(mensagem, std::to_string(s.codigo()), sql);
}

std::string paraServidor(const std::string& utf8, const std::string& sql) {
  const bool soAscii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (soAscii) return utf8;
  if (const auto c = base::firstUnmappable(utf8)) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "U+%04X", static_cast<unsigned>(*c));
    std::string mostra;
    base::appendUtf8(mostra, *c);
    throw EDatabaseError(std::string("O texto tem um caractere que a página de código da conexão (") +
                             kConjuntoCaracteres + ") não representa: \"" + mostra + "\" (" + codigo + ")",
                         std::to_string(isc_transliteration_failed), sql);
  }
  return base::utf8ToCodePage(utf8);
}

void doServidor(const char* p, std::size_t n, std::string& utf8) {
  utf8.clear();  // keeps its buffer: a cursor fills the same values row after row
  base::appendCodePageAsUtf8(utf8, std::string_view(p, n));
}

}  // namespace norva::db::drivers::fb
