#include "service/scm/SelfNaming.h"

#include "service/scm/SameText.h"
#include "service/scm/ServiceManager.h"

namespace norva::scm {

std::optional<RegisteredNames> registeredNames(ScmBackend& backend, const std::string& executablePath) noexcept {
  try {
    TServiceManager manager(backend);  // deactivated and released however this ends
    manager.SetActive(true);
    const auto names = [](TServiceInfo& entry) { return RegisteredNames{entry.ServiceName(), entry.DisplayName()}; };
    try {
      return names(manager.GetBinaryPathByName(executablePath));
    } catch (const ServiceManagerError& e) {
      if (e.osCode() != 0) throw;  // a configuration that cannot be read: no name at all
    }
    // Not registered as it is: Windows Installer registers the path in
    // quotes, and so does install for a path with a space (the entries' own
    // configurations are kept, so this second walk asks the manager nothing).
    return names(manager.GetBinaryPathByName("\"" + executablePath + "\""));
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<RegisteredNames> entriesForExecutable(ScmBackend& backend, const std::string& executablePath) {
  TServiceManager manager(backend);
  manager.SetActive(true);
  const std::string quoted = "\"" + executablePath + "\"";
  std::vector<RegisteredNames> found;
  for (int i = 0; i < manager.ServiceCount(); ++i) {
    TServiceInfo& entry = manager.GetService(i);
    std::string path;
    try {
      path = entry.BinaryPath();
    } catch (const ServiceManagerError&) {
      continue;
    }
    if (sameText(path, executablePath) || sameText(path, quoted)) {
      found.push_back({entry.ServiceName(), entry.DisplayName()});
    }
  }
  return found;
}

}  // namespace norva::scm
