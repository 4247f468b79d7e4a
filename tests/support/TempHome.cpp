#include "tests/support/TempHome.h"

#include "base/CodePage.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace norva::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, created only if it does not exist yet.
  std::random_device aleatorio;
  for (int tentativa = 0; tentativa < 100 && path_.empty(); ++tentativa) {
    auto p = std::filesystem::temp_directory_path() / ("norva-test-" + std::to_string(aleatorio()));
    if (std::filesystem::create_directory(p)) path_ = p;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder could be created");
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "norva-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  const bool nova = !std::filesystem::exists(p);
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << bytes;
  }
  // A new file is its owner's alone, as the service's settings files must be
  // (it refuses a TI.ini or Config.ini others may touch); a test that wants
  // another mode sets it afterwards, and a rewrite keeps it.
  // (On Windows the file takes the ACL of the user's temporary folder, which
  // only the user, SYSTEM and the Administrators may enter; Wine makes one
  // of the Unix mode, which scripts/test-windows's umask makes owner-only.)
  if (nova) {
    std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TempHomeTest::TempHomeTest()
    : clock_(std::make_shared<FixedClock>(base::DateTime{2026, 12, 15, 14, 5, 9, 0})),
      sleeper_(std::make_shared<RecordingSleeper>()) {
  base::Runtime r;
  r.home = dir_.path();
  r.clock = clock_;
  r.sleeper = sleeper_;
  scope_ = std::make_unique<base::RuntimeScope>(std::move(r));
}

TempHomeTest::~TempHomeTest() = default;

std::vector<std::string> mensagensDoLog(const std::filesystem::path& arquivo) {
  std::vector<std::string> linhas;
  if (!std::filesystem::exists(arquivo)) return linhas;
  std::istringstream in(base::codePageToUtf8(readFile(arquivo)));
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    linhas.push_back(l.substr(l.find('|') + 1));
  }
  return linhas;
}

}  // namespace norva::testing
