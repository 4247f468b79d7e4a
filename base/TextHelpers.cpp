#include "base/TextHelpers.h"

#include "base/CodePage.h"
#include "base/Decimal.h"
#include "base/Texto.h"

namespace norva::base {

std::string ZeroE(std::string_view x, int iTam) {
  const auto len = static_cast<long long>(base::utf16Length(x));
  if (len >= iTam) return std::string(x);
  return std::string(static_cast<std::size_t>(iTam - len), '0') + std::string(x);
}

std::string ConverteUTF8(std::string_view Texto) {
  // Each character back to its byte, then the bytes read as UTF-8.
  return base::fromUtf32(base::toUtf32(base::utf8ToCodePage(Texto)));
}

std::string RemoverAcentos(std::string_view Texto) {
  static const std::u32string de = U"áàãâäéèêëíìîïóòõôöúùûüçÁÀÃÂÄÉÈÊËÍÌÎÏÓÒÕÔÖÚÙÛÜÇñÑ";
  static const std::u32string para = U"aaaaaeeeeiiiiooooouuuucAAAAAEEEEIIIIOOOOOUUUUCnN";
  std::u32string t = base::toUtf32(Texto);
  for (char32_t& c : t) {
    const auto i = de.find(c);
    if (i != std::u32string::npos) c = para[i];
  }
  return base::fromUtf32(t);
}

std::string PermanecePonto(double pvValor) {
  // The general form rounded to 15 significant digits, always with a "." and
  // never in exponent form: the settlement document carries the amount as
  // written here, and a reader of "5E-05" or "-0" would not take it as one.
  return base::plainDecimal(pvValor, 15);
}

std::string LimpaCpfCnpj(std::string_view psValor) {
  std::string out;
  for (char c : psValor) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out.push_back(c);
  }
  return out;
}

}  // namespace norva::base
