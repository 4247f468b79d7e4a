#include "base/IniFile.h"

#include "base/CodePage.h"
#include "base/GravacaoIni.h"
#include "base/Texto.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace norva::base {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// How the file is kept on the disk; a write keeps it so.
enum class Encoding {
  CodePage,
  Utf8,     // began with a UTF-8 byte-order mark
  Utf16Le,  // began with a UTF-16 byte-order mark (Windows rules only)
  Utf16Be,
};

struct Line {
  std::string text;              // without its line end
  std::string ending = "\r\n";  // "\r\n", "\n", or "" for an unterminated last line
};

struct Contents {
  Encoding encoding = Encoding::CodePage;
  std::vector<Line> lines;
};

// UTF-8 as it is, except that every invalid byte becomes U+FFFD: texts in
// memory are always valid UTF-8.
std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  forEachCodePoint(bytes, [&](char32_t c, bool) { appendUtf8(out, c); });
  return out;
}

// UTF-16 bytes as UTF-8; an unpaired surrogate becomes U+FFFD, an odd last
// byte is left out.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return fromUtf16(units);
}

std::string utf8ToUtf16(std::string_view utf8, bool bigEndian) {
  std::string bytes;
  const std::u16string units = toUtf16(utf8);
  bytes.reserve(units.size() * 2);
  for (const char16_t u : units) {
    const char alto = static_cast<char>(u >> 8);
    const char baixo = static_cast<char>(u & 0xFF);
    bytes.push_back(bigEndian ? alto : baixo);
    bytes.push_back(bigEndian ? baixo : alto);
  }
  return bytes;
}

// The file's lines in UTF-8; an unreadable or missing file has none.
Contents readContents(const std::filesystem::path& path, IniFile::Rules rules) {
  Contents contents;
  std::ifstream in(path, std::ios::binary);
  if (!in) return contents;
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string_view bytes = buf.view();
  std::string raw;
  if (bytes.starts_with(kUtf8Mark)) {
    contents.encoding = Encoding::Utf8;
    raw = validUtf8(bytes.substr(kUtf8Mark.size()));
  } else if (rules == IniFile::Rules::Windows && bytes.starts_with(kUtf16LeMark)) {
    contents.encoding = Encoding::Utf16Le;
    raw = utf16ToUtf8(bytes.substr(kUtf16LeMark.size()), false);
  } else if (rules == IniFile::Rules::Windows && bytes.starts_with(kUtf16BeMark)) {
    contents.encoding = Encoding::Utf16Be;
    raw = utf16ToUtf8(bytes.substr(kUtf16BeMark.size()), true);
  } else {
    raw = codePageToUtf8(bytes);
  }
  auto& lines = contents.lines;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t nl = raw.find('\n', pos);
    Line l;
    if (nl == std::string::npos) {
      l.text = raw.substr(pos);
      l.ending.clear();
      pos = raw.size();
      lines.push_back(std::move(l));
      break;
    }
    l.text = raw.substr(pos, nl - pos);
    l.ending = "\n";
    if (!l.text.empty() && l.text.back() == '\r') {
      l.text.pop_back();
      l.ending = "\r\n";
    }
    lines.push_back(std::move(l));
    pos = nl + 1;
  }
  return contents;
}

// The bytes of the file for its lines, in the encoding it had.
std::string fileBytes(Encoding encoding, const std::string& utf8) {
  switch (encoding) {
    case Encoding::Utf8: return std::string(kUtf8Mark) + utf8;
    case Encoding::Utf16Le: return std::string(kUtf16LeMark) + utf8ToUtf16(utf8, false);
    case Encoding::Utf16Be: return std::string(kUtf16BeMark) + utf8ToUtf16(utf8, true);
    case Encoding::CodePage: break;
  }
  return utf8ToCodePage(utf8);
}

// The blanks Windows trims: space, tab, CR, LF, vertical tab, form feed and
// Ctrl+Z (the old end-of-file mark). Other control characters are text.
bool windowsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; }

std::string windowsTrim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && windowsBlank(s[b])) ++b;
  while (e > b && windowsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// One set of rules, as the functions below apply it.
struct Parser {
  IniFile::Rules rules;

  std::string trimmed(std::string_view s) const {
    return rules == IniFile::Rules::Windows ? windowsTrim(s) : trim(s);
  }

  // What is read of a line: on Windows it ends at its first CR or NUL.
  std::string_view readable(const std::string& line) const {
    std::string_view v(line);
    if (rules == IniFile::Rules::Windows) v = v.substr(0, v.find_first_of(std::string_view("\r\0", 2)));
    return v;
  }

  // Name of a section line "[name]", or false.
  bool sectionName(const std::string& line, std::string& name) const {
    const std::string t = trimmed(readable(line));
    if (t.empty() || t.front() != '[') return false;
    if (rules == IniFile::Rules::Windows) {
      // To the last "]"; a line without one is no section line.
      const std::size_t close = t.rfind(']');
      if (close == std::string::npos || close == 0) return false;
      name = windowsTrim(std::string_view(t).substr(1, close - 1));
      return true;
    }
    const std::size_t close = t.find(']');
    name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
  }

  // Key and raw value of a "key=value" line, or false.
  bool keyValue(const std::string& line, std::string& key, std::string& value) const {
    const std::string_view r = readable(line);
    const std::size_t eq = r.find('=');
    if (eq == std::string_view::npos) return false;
    key = trimmed(r.substr(0, eq));
    value = std::string(r.substr(eq + 1));
    return !key.empty();
  }

  std::string unquote(const std::string& raw) const {
    std::string v = trimmed(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    return v;
  }
};

IniError writeError(const std::filesystem::path& path, const std::string& why) {
  return IniError("cannot write " + path.string() + ": " + why);
}

}  // namespace

bool IniFile::fitsOnOneLine(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

IniFile::IniFile(std::filesystem::path path, Access access, Rules rules)
    : path_(std::move(path)), access_(access), rules_(rules) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  const Parser parser{rules_};
  const auto lines = readContents(path_, rules_).lines;
  bool inSection = false;
  for (const auto& l : lines) {
    std::string name;
    if (parser.sectionName(l.text, name)) {
      if (inSection) break;  // only the first section of that name counts
      inSection = equalsIgnoreAsciiCase(name, section);
      continue;
    }
    std::string k;
    std::string v;
    if (inSection && parser.keyValue(l.text, k, v) && equalsIgnoreAsciiCase(k, key)) return parser.unquote(v);
  }
  return std::string(fallback);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) const {
  if (!fitsOnOneLine(section) || !fitsOnOneLine(key) || !fitsOnOneLine(value)) {
    // Said without the value: it may be a secret.
    throw writeError(path_, "[" + std::string(section.substr(0, section.find_first_of("\r\n"))) + "] " +
                                std::string(key.substr(0, key.find_first_of("\r\n"))) +
                                ": a value, key or section name may not hold a line break");
  }
  if (rules_ == Rules::Windows && (section.find('\0') != std::string_view::npos ||
                                  key.find('\0') != std::string_view::npos ||
                                  value.find('\0') != std::string_view::npos)) {
    // Windows ends what it reads of a line at a NUL: the value read back
    // would be another one.
    throw writeError(path_, "[" + std::string(section.substr(0, section.find('\0'))) + "] " +
                                std::string(key.substr(0, key.find('\0'))) +
                                ": a value, key or section name may not hold a NUL character");
  }
  const Parser parser{rules_};
  Contents contents = readContents(path_, rules_);
  auto& lines = contents.lines;
  const std::string newLine = std::string(key) + "=" + std::string(value);

  std::size_t sectionAt = lines.size();
  std::size_t lastEntry = lines.size();  // last non-blank line of the section
  bool replaced = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (parser.sectionName(lines[i].text, name)) {
      if (sectionAt != lines.size()) break;
      if (equalsIgnoreAsciiCase(name, section)) {
        sectionAt = i;
        lastEntry = i;
      }
      continue;
    }
    if (sectionAt == lines.size()) continue;
    std::string k;
    std::string v;
    if (parser.keyValue(lines[i].text, k, v) && equalsIgnoreAsciiCase(k, key)) {
      lines[i].text = newLine;
      replaced = true;
      break;
    }
    if (!parser.trimmed(lines[i].text).empty()) lastEntry = i;
  }
  if (!replaced) {
    if (sectionAt == lines.size()) {
      if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = "\r\n";
      lines.push_back({"[" + std::string(section) + "]"});
      lines.push_back({newLine});
    } else {
      if (lines[lastEntry].ending.empty()) lines[lastEntry].ending = "\r\n";
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), Line{newLine});
    }
  }
  std::string out;
  for (const auto& l : lines) out += l.text + l.ending;
  gravaInteiro(path_, fileBytes(contents.encoding, out), access_);
}

}  // namespace norva::base
