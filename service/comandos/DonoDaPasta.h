#pragma once
// Root working on a company's folder: every file it makes there (Logs/, the
// day's log, the lock file) is root's, and the service, which runs as the
// folder's owner, can write none of them for the rest of the day. The
// commands that write refuse it and name the owner's account instead.
#include <filesystem>
#include <optional>
#include <string>

namespace norva::service {

struct DonoDaPasta {
  std::string nome;     // "norva", or "the user with id 999" when it has no name
  std::string comoEle;  // the command line's start that runs as it: "runuser -u norva --"
};

// When this process runs as root and `pasta` belongs to another user, that
// user; nothing otherwise (and always on Windows, where the folder's ACL
// decides).
std::optional<DonoDaPasta> donoAlheioDaPasta(const std::filesystem::path& pasta);

}  // namespace norva::service
