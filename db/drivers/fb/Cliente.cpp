#include "db/drivers/fb/Cliente.h"

#include "base/CodePage.h"
#include "db/drivers/Driver.h"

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

std::string paraServidor(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c >= 0x80) return base::utf8ToCodePage(utf8);
  return utf8;
}

void doServidor(const char* p, std::size_t n, std::string& utf8) {
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) {
      utf8 = base::codePageToUtf8(std::string_view(p, n));
      return;
    }
  }
  utf8.assign(p, n);
}

}  // namespace norva::db::drivers::fb
