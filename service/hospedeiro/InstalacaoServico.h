#pragma once
// The install and uninstall commands: register this executable with the
// platform's service manager under the service's current names, or remove
// that registration. Windows: the service control manager
// (InstalacaoServico_windows.cpp); Linux uses the systemd unit in deploy/.
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::service {

// `argumentos`: the command's own options (install: --name NAME,
// --display-name NAME). Returns the exit status; says what it did on `out`,
// why it failed on `err`.
int executaInstalacao(bool instalar, const std::vector<std::string>& argumentos, std::ostream& out,
                      std::ostream& err);

}  // namespace norva::service
