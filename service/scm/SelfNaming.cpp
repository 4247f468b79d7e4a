#include "service/scm/SelfNaming.h"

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

}  // namespace norva::scm
