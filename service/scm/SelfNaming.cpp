#include "service/scm/SelfNaming.h"

#include "service/scm/SameText.h"
#include "service/scm/ServiceManager.h"

namespace norva::scm {

std::optional<RegisteredNames> registeredNames(ScmBackend& backend, const std::string& executablePath) noexcept {
  try {
    TServiceManager manager(backend);  // deactivated and released however this ends
    manager.SetActive(true);
    TServiceInfo& entry = manager.GetBinaryPathByName(executablePath);
    return RegisteredNames{entry.ServiceName(), entry.DisplayName()};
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
