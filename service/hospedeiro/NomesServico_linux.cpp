// On Linux the service manager is systemd: a copy run as a unit (one instance
// of norva-integra@.service per company) is named after its unit; run by hand,
// it keeps the default names. The display name is the same for every copy.
#include "service/hospedeiro/NomesServico.h"

#include "service/hospedeiro/UnidadeDoCgroup.h"

namespace norva::service {

std::optional<NomesServico> nomesRegistrados() {
  try {
    auto unidade = unidadeDoCgroupEm("/proc/self/cgroup");
    if (!unidade) return std::nullopt;
    return NomesServico{std::move(*unidade), kNomeExibicaoPadrao};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace norva::service
