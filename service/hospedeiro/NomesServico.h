#pragma once
// The names a copy of the service goes by: the one the platform's service
// manager knows it under, and the one shown to administrators. Several copies,
// each in its own folder with its own settings, run side by side; each takes
// the names its own registration gives it.
#include <optional>
#include <string>

namespace norva::service {

inline constexpr const char* kNomePadrao = "NorvaIntegraCont";
inline constexpr const char* kNomeExibicaoPadrao = "NORVAIntegraContabil";

struct NomesServico {
  std::string Name;
  std::string DisplayName;
};

// The names this process was registered under on this platform; nothing when
// it was started outside the service manager (the defaults stand). Never
// raises: a lookup that fails is the same as none.
// Linux: under systemd, the unit's name (NomesServico_linux.cpp).
std::optional<NomesServico> nomesRegistrados();

}  // namespace norva::service
