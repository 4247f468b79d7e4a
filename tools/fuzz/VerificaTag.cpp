/*
 * Checks the document XML tag reader on one fuzz input, whose first line is the tag and the rest
 * the document, calling LeTagXML once with an empty third argument. The answer is tested against
 * rules worked out here by plain text search. There must be no exception, and nothing may be read
 * for a tag that is not "<" and a name. Valid UTF-8 must stay valid, and the text must sit after
 * some ">" right before an end tag of the name. In plain documents it must equal the first
 * element's own text.
 */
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

// The four XML blanks; end-tag and name scanning stop at them.
bool espaco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether an end tag of `nome` (its name alone, or a prefix, a colon and its
// name) starts at `i`, blanks allowed before its ">".
bool fechaEm(std::string_view xml, std::size_t i, std::string_view nome) {
  // The end tag's name runs to the first blank, ">", "/" or "<". Worked for nome "nNF": "</ns:nNF
  // >" gives "ns:nNF", which ends with the name after a colon; the blank is then skipped and ">"
  // found. "</:nNF>" fails because its prefix is empty.
  if (!xml.substr(i).starts_with("</")) return false;
  std::size_t j = i + 2;
  while (j < xml.size() && !espaco(xml[j]) && xml[j] != '>' && xml[j] != '/' && xml[j] != '<') ++j;
  const std::string_view q = xml.substr(i + 2, j - i - 2);
  const bool mesmo = q == nome || (q.size() > nome.size() + 1 && q.ends_with(nome) &&
                                   q[q.size() - nome.size() - 1] == ':');
  while (j < xml.size() && espaco(xml[j])) ++j;
  return mesmo && j < xml.size() && xml[j] == '>';
}

}  // namespace

std::optional<std::string> verificaTag(std::string_view bytes) {
  const std::size_t quebra = bytes.find('\n');
  const std::string_view tag = bytes.substr(0, quebra);
  // With no line feed the whole input is the tag and the document is empty.
  const std::string_view xml = quebra == std::string_view::npos ? std::string_view{} : bytes.substr(quebra + 1);
  std::string lido;
  try {
    lido = erp::LeTagXML(xml, tag, "");
  } catch (const std::exception& e) {
    return std::string("raised ") + e.what();
  } catch (...) {
    return "raised something that is not an exception";
  }
  if (tag.size() < 2 || tag[0] != '<') {
    return lido.empty() ? std::nullopt : std::optional<std::string>("a tag that is no bracket and name read text");
  }
  const std::string_view nome = tag.substr(1);

  if (!lido.empty()) {
    if (utf8Valido(tag) && utf8Valido(xml) && !utf8Valido(lido)) return "valid UTF-8 in, invalid UTF-8 out: " + lido;
    // Somewhere in the document: after a ">", right before an end tag of the name.
    bool achou = false;
    // Every occurrence is tried, since the same text may first appear somewhere that is not an
    // element's content.
    for (std::size_t p = xml.find(lido); p != std::string_view::npos && !achou; p = xml.find(lido, p + 1)) {
      achou = p > 0 && xml[p - 1] == '>' && fechaEm(xml, p + lido.size(), nome);
    }
    if (!achou) return "not the text between a start tag and an end tag of the name: " + lido;
  }

  // A plain document: the first element of the name, when it is "<name>"
  // text "</name>", gives that text.
  if (xml.find("<!") != std::string_view::npos || xml.find("<?") != std::string_view::npos ||
      xml.find(':') != std::string_view::npos || nome.find_first_of("<>/=\"'!? \t\r\n") != std::string_view::npos) {
    // Declarations, comments, CDATA, processing instructions, prefixes, or a name holding markup
    // or blank characters make the document not plain, and the comparison is skipped.
    return std::nullopt;
  }
  const std::string abre = "<" + std::string(nome);
  for (std::size_t p = xml.find(abre); p != std::string_view::npos; p = xml.find(abre, p + 1)) {
    const std::size_t depois = p + abre.size();
    // The next character continues the name, e.g. "<nNFe" when the name is "nNF".
    if (depois < xml.size() && !espaco(xml[depois]) && xml[depois] != '>' && xml[depois] != '/' && xml[depois] != '<') {
      continue;  // a longer name
    }
    // Only a bare "<name>" start tag is compared. Attributes, blanks, a self-closing tag or the
    // document's end stop the check with no verdict.
    if (depois >= xml.size() || xml[depois] != '>') return std::nullopt;
    const std::size_t fim = xml.find("</" + std::string(nome) + ">", depois);
    const std::size_t outro = xml.find('<', depois + 1);
    // The text must reach the end tag with no "<" in between, so content holding child elements is
    // not compared.
    if (fim == std::string_view::npos || outro != fim) return std::nullopt;
    const std::string_view texto = xml.substr(depois + 1, fim - depois - 1);
    if (lido != texto) return "not the text of the first element " + std::string(nome) + ": " + lido;
    return std::nullopt;
  }
  // Reached when every "<name" found was a longer name, or none was found.
  if (!lido.empty()) return "text read where the document has no element of the name: " + lido;
  return std::nullopt;
}

}  // namespace norva::fuzz
