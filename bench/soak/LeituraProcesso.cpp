#include "bench/soak/LeituraProcesso.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace norva::bench::soak {
namespace {

// The value of "Nome:   123 kB" lines; -1 when absent.
long campoKiB(const std::string& status, const std::string& nome) {
  const auto i = status.find("\n" + nome + ":");
  if (i == std::string::npos) return -1;
  return std::stol(status.substr(i + nome.size() + 2));
}

}  // namespace

bool leProcesso(pid_t pid, Amostra& a) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::ifstream in(proc / "status");
  std::string status = "\n";
  for (std::string l; std::getline(in, l);) status += l + "\n";
  a.residenteKiB = campoKiB(status, "VmRSS");
  a.anonimaKiB = campoKiB(status, "RssAnon");
  // A process that has ended but is not reaped yet has no memory left.
  if (a.residenteKiB < 0 || a.anonimaKiB < 0) return false;
  std::error_code ec;
  long n = 0;
  for (std::filesystem::directory_iterator i(proc / "fd", ec), fim; !ec && i != fim; i.increment(ec)) ++n;
  if (ec) return false;
  a.descritores = n;
  return true;
}

}  // namespace norva::bench::soak
