/*
 * Checks an uploaded file as XML the way the platform reads it. checkSettlementDocument handles
 * files whose first element is Baixas, and checkXmlDocument every other file. Both run Reader, a
 * single-pass syntax checker over a string_view. Reader stores each element's name, attribute
 * names, child indices and text flag in one vector and throws NotWellFormed at the first flaw,
 * which read() turns into a message with a byte offset. For a settlement file the stored tree is
 * then compared with the fixed shape Baixas / infBaixas (with versao) / parcela and the fields of
 * kFields in order. checkXmlDocument first converts the bytes from the declared encoding to UTF-8,
 * so Reader only ever sees UTF-8.
 */
#include "tools/platform-sandbox/SandboxSettlement.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace norva::sandbox {
namespace {

// Each level of the shape is an exact, ordered list of child names: Baixas holds only infBaixas,
// which holds only parcela.
constexpr std::string_view kRoot = "Baixas";
constexpr std::array<std::string_view, 1> kUnderRoot = {"infBaixas"};
constexpr std::array<std::string_view, 1> kUnderInf = {"parcela"};
// parcela must hold these fourteen elements, each exactly once and in this order.
constexpr std::array<std::string_view, 14> kFields = {
    "cnpj",          "tipo",  "modelo", "serie",    "numero",  "datavencimento", "datapagamento",
    "valorrecebido", "juros", "multa",  "desconto", "outras",  "fornecedor",     "titulo"};
// Prefix of shape messages and of settlement-document refusals; kDocument prefixes those for other
// files.
constexpr std::string_view kShape = "settlement document: ";
constexpr std::string_view kDocument = "document: ";

// XML white space is exactly these four bytes.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Any byte from 0x80 up counts as a name start, so a multi-byte UTF-8 name passes byte by byte
  // without checking which characters it encodes.
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Bytes below 0x20 other than tab, CR and LF are no XML characters.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n'; }

// The name of the first start tag, looking past comments and everything else
// that is not an element: how the platform tells a settlement document from
// the others before it reads it, so that a broken declaration cannot hide one.
std::string_view firstElementName(std::string_view s) {
  // Comments are skipped whole. A '<' followed by '?', '!' or '/' fails isNameStart, and the
  // search goes on after it. For `<?xml version="1.0"?><!-- <x> --><Baixas>` the result is
  // "Baixas". A start tag inside a processing instruction is found as well, which
  // checkSettlementDocument checks again. An unclosed comment yields "".
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    if (s.substr(i).starts_with("<!--")) {
      const std::size_t end = s.find("-->", i + 4);
      if (end == std::string_view::npos) return {};
      i = end + 3;
      continue;
    }
    ++i;
    if (i < s.size() && isNameStart(s[i])) {
      std::size_t end = i;
      while (end < s.size() && isNameChar(s[end])) ++end;
      return s.substr(i, end - i);
    }
  }
  return {};
}

// One element as Reader saw it; `children` links the flat vector into a tree.
struct Element {
  std::string name;
  std::vector<std::string> attributes;  // names only
  std::vector<std::size_t> children;    // indices into the reader's elements
  bool text = false;                    // holds character data other than white space
};

// Raised by the reader at the first flaw; never leaves this file.
struct NotWellFormed {
  std::string what;
  // The byte offset where the flaw was found, or the start of the construct given to failAt.
  std::size_t at;
};

class Reader {
 public:
  // `settlement`: the file is read as a settlement document, its shape
  // checked after its syntax; otherwise only whether it is well-formed.
  Reader(std::string_view s, bool settlement) : s_(s), settlement_(settlement) {}

  // Reads the whole file: the empty text, or what is wrong with it.
  std::string read() {
    try {
      // A UTF-8 byte-order mark is skipped. The declaration is parsed only when "<?xml" is
      // followed by white space, '?' or the end, so "<?xml-stylesheet ...?>" goes to misc() as a
      // processing instruction.
      if (at("\xEF\xBB\xBF")) pos_ += 3;
      if (at("<?xml") && (pos_ + 5 == s_.size() || isSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '?')) declaration();
      misc();
      // A DOCTYPE is refused with a message of its own rather than as a syntax error.
      if (at("<!DOCTYPE")) {
        return std::string(settlement_ ? kShape : kDocument) + "a document type declaration is not accepted";
      }
      if (!at("<")) fail("the root element expected");
      rootElement();
      skipSpace();
      // Only white space may follow the root's end tag; a trailing comment or processing
      // instruction is reported here too.
      if (pos_ < s_.size()) fail("content after the root element");
    } catch (const NotWellFormed& e) {
      return std::string(settlement_ ? "settlement document" : "document") + " is not well-formed XML: " + e.what +
             " at byte " + std::to_string(e.at);
    }
    // The shape is checked only once the syntax has passed, so shapeProblem can rely on a complete
    // tree.
    return settlement_ ? shapeProblem() : std::string();
  }

  // The root element's name, once its start tag was read.
  const std::string& rootName() const {
    // A static empty string keeps the returned reference valid when no start tag was read.
    static const std::string none;
    return elements_.empty() ? none : elements_[0].name;
  }

 private:
  bool at(std::string_view t) const { return s_.substr(pos_).starts_with(t); }

  [[noreturn]] void fail(std::string what) const { throw NotWellFormed{std::move(what), pos_}; }
  // failAt moves pos_ first, so the reported offset points at the start of the construct, such as
  // the '&' of a bad reference, rather than where reading stopped.
  [[noreturn]] void failAt(std::size_t where, std::string what) {
    pos_ = where;
    fail(std::move(what));
  }

  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  void expect(std::string_view t) {
    if (!at(t)) fail("'" + std::string(t) + "' expected");
    pos_ += t.size();
  }

  std::string name() {
    if (pos_ >= s_.size() || !isNameStart(s_[pos_])) fail("a name expected");
    const std::size_t start = pos_;
    while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  // One entity or character reference, from its "&".
  void reference() {
    const std::size_t start = pos_++;
    if (at("#")) {
      ++pos_;
      const bool hex = at("x");
      if (hex) ++pos_;
      std::uint32_t value = 0;
      std::size_t digits = 0;
      for (; pos_ < s_.size(); ++pos_, ++digits) {
        const char c = s_[pos_];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        // The value is capped at 0x110000, so a long digit string cannot wrap around uint32 into
        // an allowed value: "&#99999999999;" stays 0x110000 and is refused. "&#x41;" gives 0x41
        // and passes; "&#0;" fails the check below.
        value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
      }
      // "&#;", "&#x;" and "&#65" without ';' are all reported from their '&'.
      if (digits == 0 || !at(";")) failAt(start, "a malformed character reference");
      ++pos_;
      const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                           (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
      if (!allowed) failAt(start, "a character reference to a character XML does not allow");
      return;
    }
    if (pos_ < s_.size() && isNameStart(s_[pos_])) {
      const std::string entity = name();
      if (at(";")) {
        // Only the five predefined entities exist here. A name without ';' and an '&' followed by
        // no name both fall through to the bare '&' message.
        if (entity == "amp" || entity == "lt" || entity == "gt" || entity == "quot" || entity == "apos") {
          ++pos_;
          return;
        }
        failAt(start, "the undeclared entity &" + entity + ";");
      }
    }
    failAt(start, "a bare '&'");
  }

  // Attributes up to the end of a tag or of the declaration; their names.
  std::vector<std::string> attributes(bool declaration) {
    std::vector<std::string> names;
    for (;;) {
      // `before` detects whether white space separated this attribute from the previous value, so
      // `<a x="1"y="2">` fails.
      const std::size_t before = pos_;
      skipSpace();
      // A declaration ends only at "?>"; an element tag ends at ">" or "/>", and that end is left
      // for the caller to consume.
      if (declaration ? at("?>") : (at(">") || at("/>"))) return names;
      if (declaration && at(">")) fail("the XML declaration ends without '?'");
      if (pos_ >= s_.size()) fail(declaration ? "the XML declaration is not closed" : "a tag is not closed");
      if (pos_ == before) fail("white space expected before an attribute");
      const std::size_t start = pos_;
      std::string attribute = name();
      // Duplicate attribute names are refused, compared byte for byte, and reported from the
      // repeated name.
      if (std::find(names.begin(), names.end(), attribute) != names.end()) {
        failAt(start, "the attribute " + attribute + " given twice");
      }
      skipSpace();
      expect("=");
      skipSpace();
      if (!at("\"") && !at("'")) fail("an attribute value without quotes");
      const char quote = s_[pos_++];
      while (pos_ < s_.size() && s_[pos_] != quote) {
        if (s_[pos_] == '<') fail("a '<' in an attribute value");
        if (isControl(s_[pos_])) fail("a control character");
        if (s_[pos_] == '&') {
          reference();
        } else {
          ++pos_;
        }
      }
      if (pos_ >= s_.size()) fail("an attribute value is not closed");
      ++pos_;
      names.push_back(std::move(attribute));
    }
  }

  // Only the presence of version as the first pseudo-attribute is checked; the names and values of
  // the others are not. The += 2 steps over the "?>" where attributes() stopped.
  void declaration() {
    pos_ += 5;
    const std::vector<std::string> names = attributes(true);
    if (names.empty() || names[0] != "version") fail("the XML declaration lacks its version");
    pos_ += 2;
  }

  void comment() {
    pos_ += 4;
    const std::size_t dashes = s_.find("--", pos_);
    if (dashes == std::string_view::npos) fail("a comment is not closed");
    // The first "--" after "<!--" must be the closing "-->", so "<!-- a -- b -->" fails at the
    // inner "--".
    if (dashes + 2 >= s_.size() || s_[dashes + 2] != '>') failAt(dashes, "'--' inside a comment");
    pos_ = dashes + 3;
  }

  void processingInstruction() {
    const std::size_t start = pos_;
    pos_ += 2;
    std::string target = name();
    // ASCII letters are lower-cased with |0x20, so "XML" and "Xml" are refused too. The other name
    // bytes this alters cannot spell "xml".
    std::transform(target.begin(), target.end(), target.begin(), [](char c) { return c | 0x20; });
    if (target == "xml") failAt(start, "an XML declaration that is not at the start");
    // The target must be followed by white space or by "?>"; the content is not examined.
    if (!at("?>") && (pos_ >= s_.size() || !isSpace(s_[pos_]))) fail("white space expected");
    const std::size_t end = s_.find("?>", pos_);
    if (end == std::string_view::npos) failAt(start, "a processing instruction is not closed");
    pos_ = end + 2;
  }

  // White space, comments and processing instructions, as around the root.
  void misc() {
    for (;;) {
      skipSpace();
      if (at("<!--")) {
        comment();
      } else if (at("<?")) {
        processingInstruction();
      } else {
        return;
      }
    }
  }

  // The new element is linked as a child of the innermost open element before it is known to be
  // empty. `open` holds the indices of elements still waiting for their end tag. In the else
  // branch, ++pos_ consumes the '>' where attributes() stopped.
  void startTag(std::vector<std::size_t>& open) {
    const std::size_t start = pos_++;
    if (pos_ >= s_.size() || !isNameStart(s_[pos_])) failAt(start, "a '<' that begins no tag");
    Element e;
    e.name = name();
    e.attributes = attributes(false);
    const std::size_t index = elements_.size();
    if (!open.empty()) elements_[open.back()].children.push_back(index);
    elements_.push_back(std::move(e));
    if (at("/>")) {
      pos_ += 2;
    } else {
      ++pos_;
      open.push_back(index);
    }
  }

  void endTag(std::vector<std::size_t>& open) {
    const std::size_t start = pos_;
    pos_ += 2;
    const std::string closed = name();
    skipSpace();
    expect(">");
    // `open` is never empty here, because rootElement's loop runs only while some element is open.
    const std::string& expected = elements_[open.back()].name;
    if (closed != expected) failAt(start, "the end tag </" + closed + "> where </" + expected + "> belongs");
    open.pop_back();
  }

  void characterData(Element& e) {
    // Stops at '<' or '&' and leaves them to rootElement's loop. "]]>" is refused in plain text.
    while (pos_ < s_.size() && s_[pos_] != '<' && s_[pos_] != '&') {
      if (at("]]>")) fail("']]>' in text");
      if (isControl(s_[pos_])) fail("a control character");
      if (!isSpace(s_[pos_])) e.text = true;
      ++pos_;
    }
  }

  void cdata(Element& e) {
    // 9 is the length of "<![CDATA["; a CDATA section holding only white space does not mark the
    // element as holding text.
    pos_ += 9;
    const std::size_t end = s_.find("]]>", pos_);
    if (end == std::string_view::npos) fail("a CDATA section is not closed");
    const std::string_view inside = s_.substr(pos_, end - pos_);
    if (std::any_of(inside.begin(), inside.end(), [](char c) { return !isSpace(c); })) e.text = true;
    pos_ = end + 3;
  }

  // The loop ends when the root's end tag pops the last open index; anything after that is
  // read()'s concern. `current` is taken afresh on each pass because startTag may reallocate
  // elements_.
  void rootElement() {
    std::vector<std::size_t> open;
    startTag(open);
    while (!open.empty()) {
      Element& current = elements_[open.back()];
      if (pos_ >= s_.size()) fail("the element " + current.name + " is not closed");
      if (at("</")) {
        endTag(open);
      } else if (at("<!--")) {
        comment();
      } else if (at("<![CDATA[")) {
        cdata(current);
      } else if (at("<?")) {
        processingInstruction();
      } else if (at("<")) {
        startTag(open);
      } else if (at("&")) {
        reference();
        // Any reference counts as text, even one to a space such as "&#32;".
        current.text = true;
      } else {
        characterData(current);
      }
    }
  }

  // What is wrong with the elements under `parent` if they are not exactly
  // `expected`, in this order.
  std::string childrenProblem(const Element& parent, std::span<const std::string_view> expected) const {
    const std::string where = std::string(kShape) + parent.name;
    if (parent.text) return where + " holds text, only elements expected";
    const std::size_t n = parent.children.size();
    // Names are compared up to the shorter list first, so a wrong name is reported before a wrong
    // count. Baixas holding infBaixas and one more element gives "settlement document: Baixas
    // holds 2 elements, expected 1: infBaixas".
    for (std::size_t i = 0; i < std::min(n, expected.size()); ++i) {
      const std::string& found = elements_[parent.children[i]].name;
      if (found != expected[i]) {
        return std::string(kShape) + "element " + std::to_string(i + 1) + " of " + parent.name + " is " + found +
               ", expected " + std::string(expected[i]);
      }
    }
    if (n == expected.size()) return {};
    std::string names;
    for (const std::string_view e : expected) names += (names.empty() ? "" : ", ") + std::string(e);
    return where + " holds " + std::to_string(n) + " elements, expected " + std::to_string(expected.size()) + ": " +
           names;
  }

  std::string shapeProblem() const {
    // read() calls this only after rootElement succeeded, so elements_[0] exists. root.children[0]
    // exists because childrenProblem is empty only for exactly one child.
    const Element& root = elements_[0];
    if (std::string p = childrenProblem(root, kUnderRoot); !p.empty()) return p;
    const Element& inf = elements_[root.children[0]];
    // Only the presence of versao is required; its value is not checked.
    if (std::find(inf.attributes.begin(), inf.attributes.end(), "versao") == inf.attributes.end()) {
      return std::string(kShape) + "infBaixas lacks its attribute versao";
    }
    if (std::string p = childrenProblem(inf, kUnderInf); !p.empty()) return p;
    const Element& parcela = elements_[inf.children[0]];
    if (std::string p = childrenProblem(parcela, kFields); !p.empty()) return p;
    // A field may be empty or hold text, but not an element.
    for (const std::size_t i : parcela.children) {
      const Element& field = elements_[i];
      if (!field.children.empty()) {
        return std::string(kShape) + field.name + " holds the element " + elements_[field.children[0]].name +
               ", text only expected";
      }
    }
    return {};
  }

  std::string_view s_;
  bool settlement_;
  std::size_t pos_ = 0;
  std::vector<Element> elements_;  // in document order; the root first
};

}  // namespace

// nullopt when the file is not a settlement document; otherwise what is wrong with it, "" when
// nothing is.
std::optional<std::string> checkSettlementDocument(std::string_view content) {
  if (firstElementName(content) != kRoot) return std::nullopt;
  Reader reader(content, true);
  std::string problem = reader.read();
  // A file whose first start tag sits in a processing instruction, say, has
  // another root after all.
  if (!reader.rootName().empty() && reader.rootName() != kRoot) return std::nullopt;
  // When reading failed before any start tag, rootName() is empty and the problem is returned as a
  // settlement document's.
  return problem;
}

namespace {

// Folds only A to Z; every other byte, including those from 0x80 up, stays as it is.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; });
  return out;
}

// The value of the encoding pseudo-attribute of a leading declaration, "" when
// there is none; `found` tells whether there is a declaration at all.
std::string declaredEncoding(std::string_view s, bool& found) {
  // The declaration must start at byte 0 (the caller removes a BOM), and only the text up to the
  // first "?>" is searched. `<?xml version="1.0" encoding='ISO-8859-1'?>` gives "ISO-8859-1";
  // "myencoding=" is skipped for lacking white space before it. An unclosed quote gives "" with
  // `found` still true.
  found = false;
  if (!s.starts_with("<?xml") || s.size() < 6 || !(isSpace(s[5]) || s[5] == '?')) return {};
  const std::size_t end = s.find("?>");
  if (end == std::string_view::npos) return {};
  found = true;
  const std::string_view decl = s.substr(0, end);
  for (std::size_t i = decl.find("encoding"); i != std::string_view::npos; i = decl.find("encoding", i + 8)) {
    // decl begins with "<?xml", so "encoding" is never found at 0 and i - 1 stays in range.
    if (!isSpace(decl[i - 1])) continue;
    std::size_t j = i + 8;
    while (j < decl.size() && isSpace(decl[j])) ++j;
    if (j >= decl.size() || decl[j] != '=') continue;
    ++j;
    while (j < decl.size() && isSpace(decl[j])) ++j;
    if (j >= decl.size() || (decl[j] != '"' && decl[j] != '\'')) continue;
    const std::size_t close = decl.find(decl[j], j + 1);
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(j + 1, close - j - 1));
  }
  return {};
}

// At most three bytes, enough for values below 0x10000, which every kCp1252 entry and every
// Latin-1 byte is.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines no character.
constexpr std::array<std::uint16_t, 32> kCp1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte position of the first sequence that is not a UTF-8 encoded XML
// character, or npos.
std::size_t firstBadUtf8(std::string_view s) {
  // Lead bytes C0, C1 and F5 to FF are refused at once. Each sequence is then decoded and must be
  // the shortest form and not a surrogate, FFFE, FFFF or above 10FFFF. "\xC3\xA9" gives 0xE9 and
  // passes; "\xE0\x80\x80" decodes to 0 in three bytes and is reported at its first byte. Control
  // bytes pass here and are left to Reader.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t c = 0;
    if (b < 0x80) {
      n = 1;
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      c = b & 0x07;
    } else {
      return i;
    }
    // A sequence cut off by the end of the content is reported at its lead byte.
    if (i + n > s.size()) return i;
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return i;
      c = (c << 6) | (t & 0x3F);
    }
    const bool shortest = (n == 1) || (n == 2 && c >= 0x80) || (n == 3 && c >= 0x800) || (n == 4 && c >= 0x10000);
    const bool character = (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
    if (!shortest || !character) return i;
    i += n;
  }
  return std::string_view::npos;
}

}  // namespace

std::string checkXmlDocument(std::string_view content) {
  bool bom = false;
  // UTF-16 byte-order marks are refused before the declaration is looked for.
  if (content.starts_with("\xEF\xBB\xBF")) {
    bom = true;
  } else if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) {
    return "document: UTF-16 is not read";
  }
  bool declared = false;
  // The encoding name is lower-cased so the comparisons below ignore case: "UTF-8" and "utf-8"
  // match alike.
  const std::string encoding = lower(declaredEncoding(content.substr(bom ? 3 : 0), declared));
  // A missing declaration or a declaration without encoding means UTF-8.
  const bool utf8 = encoding.empty() || encoding == "utf-8" || encoding == "utf8";
  const bool latin1 = encoding == "iso-8859-1" || encoding == "latin1" || encoding == "iso_8859-1" ||
                      encoding == "latin-1";
  const bool cp1252 = encoding == "windows-1252" || encoding == "cp1252";
  const bool ascii = encoding == "us-ascii" || encoding == "ascii";
  if (!utf8 && !latin1 && !cp1252 && !ascii) return "document: the encoding " + encoding + " is not read";
  // A UTF-8 byte-order mark is accepted only together with UTF-8.
  if (bom && !utf8) return "document: a UTF-8 byte-order mark before the encoding " + encoding;
  std::string text;
  if (utf8) {
    // UTF-8 content, BOM included, is validated as it stands and then read unchanged; Reader skips
    // the BOM itself.
    if (const std::size_t bad = firstBadUtf8(content); bad != std::string_view::npos) {
      return "document is not well-formed XML: bytes that are not UTF-8" + std::string(declared ? " (declared " + (encoding.empty() ? std::string("without encoding") : encoding) + ")" : " (no declaration)") + " at byte " + std::to_string(bad);
    }
    text = std::string(content);
  } else {
    // Bytes below 0x80 are copied under all three encodings. A Latin-1 byte maps to the same code
    // point (0xE9 becomes C3 A9). windows-1252 maps 0x80 to 0x9F through the table and refuses its
    // undefined bytes, such as 0x81. US-ASCII refuses any byte from 0x80 up.
    text.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
      const auto b = static_cast<unsigned char>(content[i]);
      if (b < 0x80) {
        text += static_cast<char>(b);
      } else if (ascii) {
        return "document is not well-formed XML: a byte outside US-ASCII at byte " + std::to_string(i);
      } else if (cp1252 && b < 0xA0) {
        if (kCp1252[b - 0x80] == 0) {
          return "document is not well-formed XML: a byte windows-1252 does not define at byte " + std::to_string(i);
        }
        appendUtf8(text, kCp1252[b - 0x80]);
      } else {
        appendUtf8(text, b);
      }
    }
  }
  // Reader sees the converted UTF-8 text, so the byte offsets in its messages count within that
  // text; the declaration's encoding value itself is not read again.
  Reader reader(text, false);
  return reader.read();
}

}  // namespace norva::sandbox
