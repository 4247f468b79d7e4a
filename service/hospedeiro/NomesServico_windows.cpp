// On Windows the names come from the service control manager: the entry
// whose configured binary is this executable (service/scm). Every failure on
// the way leaves the defaults, silently.
#include "service/hospedeiro/NomesServico.h"

#include "base/Runtime.h"
#include "service/scm/SelfNaming.h"
#include "service/scm/WindowsBackend.h"

namespace norva::service {

std::optional<NomesServico> nomesRegistrados() {
  try {
    // The manager's texts cross as UTF-8 (the backend turns them into UTF-16).
    const std::string caminho = base::executablePathUtf8();
    if (caminho.empty()) return std::nullopt;
    scm::WindowsBackend backend;
    auto nomes = scm::registeredNames(backend, caminho);
    if (!nomes) return std::nullopt;
    return NomesServico{std::move(nomes->serviceName), std::move(nomes->displayName)};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace norva::service
