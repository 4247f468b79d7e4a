#include "settings/AcessoCredenciais.h"

#include "settings/ConfigServico.h"

#include <sys/stat.h>
#include <unistd.h>

namespace norva::settings {

bool credenciaisProtegidas(const std::filesystem::path& arquivo) {
  struct stat st {};
  if (::stat(arquivo.c_str(), &st) != 0) return false;
  if ((st.st_mode & 077) != 0) {
    throw SettingsError(arquivo.string() +
                        ": holds secrets but group or others may access it; allow only its owner "
                        "(chmod 600)");
  }
  if (::access(arquivo.c_str(), R_OK) != 0) throw SettingsError(arquivo.string() + ": cannot be read");
  return true;
}

}  // namespace norva::settings
