/*
 * Writes the two monitoring files after a tick and never lets a failure escape. Each file goes
 * through publica, which builds the text, writes it whole with gravaAtomico and reports the
 * outcome to that file's own AvisoDeFalha.
 */
#include "service/publicacao/PublicacaoTick.h"

#include "base/AvisoDeFalha.h"
#include "erp/LogOperacao.h"
#include "service/publicacao/EstadoJson.h"
#include "service/publicacao/GravacaoAtomica.h"
#include "service/publicacao/Metricas.h"

#include <exception>
#include <functional>
#include <system_error>

namespace norva::service {
namespace {

// Whether each file's writes fail is the process's, as the files are.
base::AvisoDeFalha& avisoDoEstado() {
  // One instance per file, created on first use and kept for the process's life, so the same
  // object sees every tick's outcome.
  static base::AvisoDeFalha aviso("the state file");
  return aviso;
}
base::AvisoDeFalha& avisoDasMetricas() {
  static base::AvisoDeFalha aviso("the metrics file");
  return aviso;
}

// The text is built inside the try, so an exception while building it is logged like a write
// failure.
void publica(const std::filesystem::path& arquivo, const std::function<std::string()>& texto,
             base::AvisoDeFalha& aviso) noexcept {
  try {
    gravaAtomico(arquivo, texto());
    aviso.gravou(arquivo);
  } catch (const std::system_error& e) {
    erp::GeraLog("Erro ao gravar " + arquivo.filename().string() + ": " + e.what());
    // A system_error reports its code's message; other exceptions report what().
    aviso.falhou(arquivo, e.code().message());
  } catch (const std::exception& e) {
    erp::GeraLog("Erro ao gravar " + arquivo.filename().string() + ": " + e.what());
    aviso.falhou(arquivo, e.what());
  } catch (...) {
    erp::GeraLog("Erro ao gravar " + arquivo.filename().string());
    aviso.falhou(arquivo, "unexpected error");
  }
}

}  // namespace

void PublicaTick(const EstadoProcesso& estado) noexcept {
  try {
    // The state file goes first. publica never throws, so a failure there still leaves the metrics
    // file to be written.
    publica(caminhoEstado(), [&] { return TextoEstado(estado); }, avisoDoEstado());
    publica(caminhoMetricas(), [&] { return TextoMetricas(estado); }, avisoDasMetricas());
  } catch (...) {
    // A path that cannot even be built: nothing to log it against.
  }
}

}  // namespace norva::service
