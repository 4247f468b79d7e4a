#pragma once
// Who may read or change a file on Windows: its ACL in place of the Linux mode bits.
// The accounts trusted with the service's secrets are the account the
// process runs under, LocalSystem and the Administrators group. Built on
// Windows only.
#include <filesystem>
#include <string>

namespace norva::base::seguranca {

// A protected ACL (nothing inherited from the folder) giving full access to
// the trusted accounts alone, set on `arquivo`; false when it cannot be set.
bool restringeAoServico(const std::filesystem::path& arquivo);

// The first account other than the trusted ones that the file's ACL lets
// read or change it (its data, its ACL or its owner: "Everyone", a SID
// text...); empty when none. Raises std::runtime_error when the ACL cannot
// be read.
std::string outroComAcesso(const std::filesystem::path& arquivo);

}  // namespace norva::base::seguranca
