/*
 * Windows form of arquivoProtegido, judged by the file's ACL. The ACL check is left to
 * base::seguranca::outroComAcesso, and any account it names turns into a SettingsError carrying an
 * icacls command that mends the file.
 */
#include "settings/AcessoCredenciais.h"

#include "base/SegurancaWindows.h"
#include "settings/ConfigServico.h"

#include <fstream>
#include <stdexcept>

namespace norva::settings {

bool arquivoProtegido(const std::filesystem::path& arquivo) {
  std::error_code ec;
  // The error_code overload returns false when the check itself fails too, so such a file counts
  // as absent.
  if (!std::filesystem::exists(arquivo, ec)) return false;
  std::string outro;
  try {
    outro = base::seguranca::outroComAcesso(arquivo);
  } catch (const std::runtime_error& e) {
    throw SettingsError(arquivo.string() + ": " + e.what());
  }
  if (!outro.empty()) {
    throw SettingsError(arquivo.string() + ": holds secrets but " + outro +
                        " may read or change it; allow only the service's account, SYSTEM and Administrators "
                        "(icacls \"" + arquivo.string() + "\" /inheritance:r /grant:r *S-1-5-18:F *S-1-5-32-544:F)");
  }
  // Opening the file is the readability test.
  if (!std::ifstream(arquivo, std::ios::binary)) throw SettingsError(arquivo.string() + ": cannot be read");
  return true;
}

}  // namespace norva::settings
