#pragma once
// How a copy of the service learns the names it was installed under: the
// first registered service whose binary path is this executable's own path
// (letter case aside), or else the first whose path is that path in quotes
// (as Windows Installer and install for a path with a space register it;
// arguments are not forgiven), gives its service name and display name.
// Several copies, each in its own folder with its own settings, so run side
// by side under names of their own.
#include "service/scm/ScmBackend.h"

#include <optional>
#include <string>
#include <vector>

namespace norva::scm {

struct RegisteredNames {
  std::string serviceName;
  std::string displayName;
};

// Nothing when no entry points at `executablePath` or when anything on the way
// fails (no access to the manager, a configuration that cannot be read): the
// service then keeps its default names, and says nothing of why.
std::optional<RegisteredNames> registeredNames(ScmBackend& backend, const std::string& executablePath) noexcept;

// Every entry that starts this executable, for removing its registration:
// the binary path as it is or in quotes, the two forms the naming takes,
// letter case aside, arguments not forgiven. Entries whose configuration
// cannot be read are passed over; a manager that cannot be opened raises
// ServiceManagerError.
std::vector<RegisteredNames> entriesForExecutable(ScmBackend& backend, const std::string& executablePath);

}  // namespace norva::scm
