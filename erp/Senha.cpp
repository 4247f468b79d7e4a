/*
 * Turns TI.ini passwords to and from the "epw:" form. Both directions run the same per-character
 * exclusive-or in aplicaChave, over UTF-16 code units, so one routine serves to encode and to
 * decode.
 */
#include "erp/Senha.h"

#include "base/Base64.h"
#include "base/Texto.h"

namespace norva::erp {
namespace {

constexpr std::string_view kPrefixo = "epw:";

std::u16string aplicaChave(std::u16string texto, const std::string& chave) {
  const std::u16string k = base::toUtf16(chave);
  // The key is counted in UTF-16 units after conversion, so the eight characters are eight units,
  // not eight bytes.
  if (k.size() != 8) {
    throw ErroSenha(chave.empty()
                        ? "TI.ini: the senha in the epw: form needs the protected setting epw_key"
                        : "the protected setting epw_key must have 8 characters");
  }
  for (std::size_t p = 0; p < texto.size(); ++p) {
    const char16_t kc = k[p % 8];
    // A character equal to its key character is left alone (it would become NUL).
    if (texto[p] != kc) texto[p] = static_cast<char16_t>(texto[p] ^ kc);
  }
  return texto;
}

}  // namespace

std::string DecodificaSenha(const std::string& senha, const std::string& chave) {
  // A value without the prefix is a plain password and comes back unchanged, with no key needed.
  if (senha.compare(0, kPrefixo.size(), kPrefixo) != 0) return senha;
  const auto bytes = base::base64Decode(std::string_view(senha).substr(kPrefixo.size()));
  if (!bytes) throw ErroSenha("TI.ini: the senha in the epw: form is not valid Base64");
  return base::fromUtf16(aplicaChave(base::toUtf16(*bytes), chave));
}

std::string CodificaSenha(const std::string& senha, const std::string& chave) {
  return std::string(kPrefixo) + base::base64Encode(base::fromUtf16(aplicaChave(base::toUtf16(senha), chave)));
}

}  // namespace norva::erp
