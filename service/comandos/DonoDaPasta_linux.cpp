#include "service/comandos/DonoDaPasta.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace norva::service {

std::optional<DonoDaPasta> donoAlheioDaPasta(const std::filesystem::path& pasta) {
  if (::geteuid() != 0) return std::nullopt;
  struct stat st {};
  if (::stat(pasta.c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
  // getpwuid_r: the name outlives any other lookup of the process.
  std::vector<char> buffer(16384);
  passwd entrada{};
  passwd* achado = nullptr;
  if (::getpwuid_r(st.st_uid, &entrada, buffer.data(), buffer.size(), &achado) == 0 && achado != nullptr) {
    return DonoDaPasta{achado->pw_name, "runuser -u " + std::string(achado->pw_name) + " --"};
  }
  // An owner without a name (a folder kept from a removed user) has its
  // numbers only.
  return DonoDaPasta{"the user with id " + std::to_string(st.st_uid),
                     "setpriv --reuid=" + std::to_string(st.st_uid) + " --regid=" + std::to_string(st.st_gid) +
                         " --clear-groups --"};
}

}  // namespace norva::service
