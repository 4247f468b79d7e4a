#include "tools/fuzz/VerificaTag.h"

#include <exception>

#include "base/Texto.h"
#include "erp/LeTagXML.h"

namespace norva::fuzz {
namespace {

bool utf8Valido(std::string_view s) {
  bool valido = true;
  base::forEachCodePoint(s, [&](char32_t, bool ok) { valido = valido && ok; });
  return valido;
}

// Bytes of the character that starts valid UTF-8 text (not empty).
std::size_t bytesDoPrimeiro(std::string_view s) {
  std::string c;
  base::appendUtf8(c, base::toUtf32(s.substr(0, 4)).front());
  return c.size();
}

}  // namespace

std::optional<std::string> verificaTag(std::string_view bytes) {
  const std::size_t quebra = bytes.find('\n');
  const std::string_view tag = bytes.substr(0, quebra);
  const std::string_view xml = quebra == std::string_view::npos ? std::string_view{} : bytes.substr(quebra + 1);
  std::string lido;
  try {
    lido = erp::LeTagXML(xml, tag, "");
  } catch (const std::exception& e) {
    return std::string("raised ") + e.what();
  } catch (...) {
    return "raised something that is not an exception";
  }
  if (tag.empty()) return lido.empty() ? std::nullopt : std::optional<std::string>("an empty tag read text");

  const bool valido = utf8Valido(tag) && utf8Valido(xml);
  if (valido && !utf8Valido(lido)) return "valid UTF-8 in, invalid UTF-8 out: " + lido;
  if (!valido) {
    // Without characters to count, only the plain facts: a piece of the document.
    if (!lido.empty() && xml.find(lido) == std::string_view::npos) return "not a piece of the document: " + lido;
    return std::nullopt;
  }

  const std::size_t p1 = xml.find(tag);
  const std::size_t primeiro = bytesDoPrimeiro(tag);
  const std::string fim = std::string(tag.substr(0, primeiro)) + "/" + std::string(tag.substr(primeiro));
  const std::size_t p2 = xml.find(fim);
  if (lido.empty()) {
    if (p1 == std::string_view::npos || p2 == std::string_view::npos) return std::nullopt;
    const std::size_t depois = p1 + tag.size();
    if (depois < xml.size() && p2 > depois + bytesDoPrimeiro(xml.substr(depois))) {
      return "empty, though the end tag stands after the start tag and a text between";
    }
    return std::nullopt;
  }
  if (p1 == std::string_view::npos) return "text read without the start tag: " + lido;
  if (p2 == std::string_view::npos) return "text read without the end tag: " + lido;
  if (p2 < lido.size() || xml.substr(p2 - lido.size(), lido.size()) != lido) {
    return "not the text right before the first end tag: " + lido;
  }
  const std::size_t inicio = p2 - lido.size();
  const std::size_t depois = p1 + tag.size();
  if (inicio <= depois || base::toUtf32(xml.substr(depois, inicio - depois)).size() != 1) {
    return "not one character after the first start tag: " + lido;
  }
  return std::nullopt;
}

}  // namespace norva::fuzz
