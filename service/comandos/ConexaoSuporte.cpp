/*
 * Checks that Config.ini exists, builds the data module with the key from the protected settings
 * and sets the read-only flag before connecting. Only the missing file and a connection failure
 * become nullopt with a message; settings errors propagate.
 */
#include "service/comandos/ConexaoSuporte.h"

#include <exception>
#include <filesystem>
#include <ostream>

#include "settings/ConfigServico.h"
#include "settings/ConfiguracaoProtegida.h"

namespace norva::service {

std::optional<ConexaoSuporte> conectaParaSuporte(const std::string& prefixo, bool somenteLeitura, std::ostream& err) {
  if (!std::filesystem::exists(settings::caminhoConfigIni())) {
    err << prefixo << settings::caminhoConfigIni().string() << " does not exist\n";
    return std::nullopt;
  }
  ConexaoSuporte c{settings::lerCodigoEmpresa(), nullptr};
  c.dm = std::make_unique<erp::TDM>(settings::lerConfiguracaoProtegida().epwKey);
  // This is set before ConectaParaConsulta so that the flag is in force on the connection.
  c.dm->TITransactionERP.Options().ReadOnly = somenteLeitura;
  try {
    c.dm->ConectaParaConsulta();
  } catch (const std::exception& e) {
    err << prefixo << "cannot connect: " << e.what() << "\n";
    return std::nullopt;
  }
  return c;
}

}  // namespace norva::service
