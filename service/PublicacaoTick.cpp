/*
 * After each tick, writes the process state and the metrics as two files, each replaced
 * atomically. When either write fails, the error is logged instead of thrown.
 */
#include "service/PublicacaoTick.h"

#include "erp/LogOperacao.h"
#include "service/EstadoJson.h"
#include "service/GravacaoAtomica.h"
#include "service/Metricas.h"

#include <exception>
#include <functional>

namespace norva::service {
namespace {

// texto runs inside the try, so an error while building the contents is logged like an error while
// writing them. The second file is still attempted after the first fails.
void publica(const std::filesystem::path& arquivo, const std::function<std::string()>& texto) noexcept {
  try {
    gravaAtomico(arquivo, texto());
  } catch (const std::exception& e) {
    erp::GeraLog("Erro ao gravar " + arquivo.filename().string() + ": " + e.what());
  } catch (...) {
    erp::GeraLog("Erro ao gravar " + arquivo.filename().string());
  }
}

}  // namespace

void PublicaTick(const EstadoProcesso& estado) noexcept {
  try {
    publica(caminhoEstado(), [&] { return TextoEstado(estado); });
    publica(caminhoMetricas(), [&] { return TextoMetricas(estado); });
  } catch (...) {
    // A path that cannot even be built: nothing to log it against.
  }
}

}  // namespace norva::service
