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

struct Line {
  std::string text;              // without its line end
  std::string ending = "\r\n";  // "\r\n", "\n", or "" for an unterminated last line
};

struct Contents {
  bool utf8 = false;  // the file began with a UTF-8 byte-order mark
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

// The file's lines in UTF-8; an unreadable or missing file has none.
Contents readContents(const std::filesystem::path& path) {
  Contents contents;
  std::ifstream in(path, std::ios::binary);
  if (!in) return contents;
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string_view bytes = buf.view();
  contents.utf8 = bytes.starts_with(kUtf8Mark);
  std::string raw;
  if (contents.utf8) {
    bytes.remove_prefix(kUtf8Mark.size());
    raw = validUtf8(bytes);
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

// Name of a section line "[name]", or false.
bool sectionName(const std::string& line, std::string& name) {
  const std::string t = trim(line);
  if (t.empty() || t.front() != '[') return false;
  const std::size_t close = t.find(']');
  name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// Key and raw value of a "key=value" line, or false.
bool keyValue(const std::string& line, std::string& key, std::string& value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = trim(line.substr(0, eq));
  value = line.substr(eq + 1);
  return !key.empty();
}

std::string unquote(std::string v) {
  v = trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

IniError writeError(const std::filesystem::path& path, const std::string& why) {
  return IniError("cannot write " + path.string() + ": " + why);
}

}  // namespace

bool IniFile::fitsOnOneLine(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

IniFile::IniFile(std::filesystem::path path, Access access) : path_(std::move(path)), access_(access) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  const auto lines = readContents(path_).lines;
  bool inSection = false;
  for (const auto& l : lines) {
    std::string name;
    if (sectionName(l.text, name)) {
      if (inSection) break;  // only the first section of that name counts
      inSection = equalsIgnoreAsciiCase(name, section);
      continue;
    }
    std::string k;
    std::string v;
    if (inSection && keyValue(l.text, k, v) && equalsIgnoreAsciiCase(k, key)) return unquote(v);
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
  Contents contents = readContents(path_);
  auto& lines = contents.lines;
  const std::string newLine = std::string(key) + "=" + std::string(value);

  std::size_t sectionAt = lines.size();
  std::size_t lastEntry = lines.size();  // last non-blank line of the section
  bool replaced = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (sectionName(lines[i].text, name)) {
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
    if (keyValue(lines[i].text, k, v) && equalsIgnoreAsciiCase(k, key)) {
      lines[i].text = newLine;
      replaced = true;
      break;
    }
    if (!trim(lines[i].text).empty()) lastEntry = i;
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
  gravaInteiro(path_, contents.utf8 ? std::string(kUtf8Mark) + out : utf8ToCodePage(out), access_);
}

}  // namespace norva::base
