#include "settings/AcessoCredenciais.h"

#include "settings/ConfigServico.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace norva::settings {

bool arquivoProtegido(const std::filesystem::path& arquivo) {
  struct stat st {};
  if (::stat(arquivo.c_str(), &st) != 0) return false;
  // Another account that owns the file may change its mode and its content
  // whenever it likes; root may anyway.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    throw SettingsError(arquivo.string() + ": holds secrets but belongs to another account (uid " +
                        std::to_string(st.st_uid) + "); give it to the service's account (chown)");
  }
  if ((st.st_mode & 077) != 0) {
    throw SettingsError(arquivo.string() +
                        ": holds secrets but group or others may access it; allow only its owner "
                        "(chmod 600)");
  }
  if (::access(arquivo.c_str(), R_OK) != 0) throw SettingsError(arquivo.string() + ": cannot be read");
  return true;
}

}  // namespace norva::settings
