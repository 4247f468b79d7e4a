/*
 * Takes the home folder's lock file without waiting and turns a refusal into text: English lines
 * for a command's standard error, a Portuguese line for a tick's operation log, and an exit
 * status. Every text tells an Ocupada lock (another process holds it) apart from any other
 * failure, which carries the lock file's own error message. travaParaComando joins these for a
 * command that writes.
 */
#include "service/ciclo/TravaPasta.h"

#include "base/Runtime.h"

#include <ostream>
#include <system_error>

namespace norva::service {

std::filesystem::path caminhoTravaPasta() { return base::homeFolder() / kArquivoTrava; }

base::TravaArquivo travaPasta() { return base::TravaArquivo::tenta(caminhoTravaPasta()); }

std::string motivoPastaNaoTravada(const base::TravaArquivo& trava) {
  const std::string pasta = base::homeFolder().string();
  // Ocupada is the one case told to try again; any other state reports trava.erro() through the
  // generic error category.
  if (trava.estado() == base::TravaArquivo::Estado::Ocupada)
    return "the service holds the home folder " + pasta +
           ": another norva-integra process (a tick of the service, once or requeue) is working there and holds " +
           trava.caminho().string();
  return "cannot lock the home folder " + pasta + " (" + trava.caminho().string() + ": " +
         std::generic_category().message(trava.erro()) + ")";
}

std::string recusaDeComando(const base::TravaArquivo& trava) {
  return motivoPastaNaoTravada(trava) + (trava.estado() == base::TravaArquivo::Estado::Ocupada
                                             ? "; nothing was done, try again when it has finished"
                                             : "; nothing was done");
}

int statusDeRecusa(const base::TravaArquivo& trava) {
  // Example: a lock held elsewhere gives 75 (kStatusPastaOcupada); a lock file that cannot be
  // opened gives 1.
  return trava.estado() == base::TravaArquivo::Estado::Ocupada ? kStatusPastaOcupada : 1;
}

std::string linhaTickNaoIniciado(const base::TravaArquivo& trava) {
  const std::string pasta = base::homeFolder().string();
  if (trava.estado() == base::TravaArquivo::Estado::Ocupada)
    return "Ciclo não iniciado: outro processo do norva-integra trabalha na pasta " + pasta + " (trava " +
           trava.caminho().string() + "); nova tentativa no próximo intervalo";
  return "Ciclo não iniciado: não foi possível travar a pasta " + pasta + " (" + trava.caminho().string() + ": " +
         std::generic_category().message(trava.erro()) + "); nova tentativa no próximo intervalo";
}

std::optional<base::TravaArquivo> travaParaComando(const std::string& prefixo, std::ostream& err, int& status) {
  base::TravaArquivo trava = travaPasta();
  // On success the lock moves out to the caller, who keeps the folder until the optional is
  // dropped; `status` is left untouched.
  if (trava.obtida()) return trava;
  status = statusDeRecusa(trava);
  err << prefixo << recusaDeComando(trava) << "\n";
  return std::nullopt;
}

}  // namespace norva::service
