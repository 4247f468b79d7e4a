#include "base/IniFile.h"

#include "base/CodePage.h"
#include "base/Texto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace norva::base {
namespace {

struct Line {
  std::string text;              // without its line end
  std::string ending = "\r\n";  // "\r\n", "\n", or "" for an unterminated last line
};

// The file's lines in UTF-8; an unreadable or missing file has none.
std::vector<Line> readLines(const std::filesystem::path& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  std::vector<Line> lines;
  if (!in) return lines;
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string raw = codePageToUtf8(buf.str());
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
  return lines;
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

void writeWhole(const std::filesystem::path& path, const std::string& bytes, IniFile::Access access) {
  // Write beside the file and rename over it, so a crash or a full disk never
  // leaves a half-written settings file behind.
  const std::filesystem::path tmp = path.string() + ".tmp";
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (access == IniFile::Access::OwnerOnly) mode &= 0600;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    throw IniError("cannot write " + path.string() + ": " + std::strerror(errno));
  }
  ::fchmod(fd, mode);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw IniError("cannot write " + path.string() + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw IniError("cannot write " + path.string() + ": " + std::strerror(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw IniError("cannot write " + path.string() + ": " + std::strerror(err));
  }
}

}  // namespace

IniFile::IniFile(std::filesystem::path path, Access access) : path_(std::move(path)), access_(access) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  bool exists = false;
  const auto lines = readLines(path_, exists);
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
  bool exists = false;
  auto lines = readLines(path_, exists);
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
  writeWhole(path_, utf8ToCodePage(out), access_);
}

}  // namespace norva::base
