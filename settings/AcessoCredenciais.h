#pragma once
// Who may read the credentials file: only the service's own account (and,
// on Windows, LocalSystem and the Administrators). Linux checks the mode
// bits (AcessoCredenciais_linux.cpp), Windows the file's ACL
// (AcessoCredenciais_windows.cpp).
#include <filesystem>

namespace norva::settings {

// False when the file does not exist; true when it exists, is readable and
// no one else may read it. Raises SettingsError (naming the file and the
// way to mend it) when others may read it, or it cannot be read.
bool credenciaisProtegidas(const std::filesystem::path& arquivo);

}  // namespace norva::settings
