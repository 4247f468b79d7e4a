/*
 * On Linux, install and uninstall never register anything: they ignore their options, name the
 * systemd unit to enable instead and give usage status 64.
 */
#include "service/hospedeiro/InstalacaoServico.h"

#include "service/Mensagens.h"

#include <ostream>

namespace norva::service {

int executaInstalacao(bool instalar, const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << kPrefixoMensagem << (instalar ? "install" : "uninstall")
      << " registers with the Windows service control manager; on Linux enable the systemd unit "
         "norva-integra@COMPANY.service instead\n";
  return 64;
}

}  // namespace norva::service
