#pragma once
// Who may touch a settings file that holds secrets: credenciais.ini (the
// OAuth values), TI.ini (the database password) and Config.ini (the access
// token and the integration key). One rule for the three: only the service's
// own account (and, on Windows, LocalSystem and the Administrators). Whoever
// else may read such a file has the secret; whoever else may write it can
// point the service at a server of their own and be handed the password.
// Linux checks the owner and the mode bits (AcessoCredenciais_linux.cpp),
// Windows the file's ACL (AcessoCredenciais_windows.cpp).
#include <filesystem>

namespace norva::settings {

// False when the file does not exist; true when it exists, is readable and
// no one else may read or change it. Raises SettingsError (naming the file
// and the way to mend it) when others may, or it cannot be read.
bool arquivoProtegido(const std::filesystem::path& arquivo);

}  // namespace norva::settings
