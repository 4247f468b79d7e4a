/*
 * Prunes files older than a number of days from the operation log and the SQL log, then folds both
 * results into one report line that says which files each log lost and how many removals failed,
 * with the first reason.
 */
#include "service/ciclo/PodaLogs.h"

#include "db/GravaLogSQL.h"
#include "erp/LogOperacao.h"

#include <utility>
#include <vector>

namespace norva::service {
namespace {

// "log de operação, 3 arquivos (Log_260901.log a Log_260903.log)"
std::string parte(const std::string& log, const std::vector<std::string>& removidos) {
  // Only called for a log whose removed list is non-empty, so front() has an element.
  std::string t = log + ", " + std::to_string(removidos.size()) + (removidos.size() == 1 ? " arquivo (" : " arquivos (") +
                  removidos.front();
  if (removidos.size() > 1) t += " a " + removidos.back();
  return t + ")";
}

}  // namespace

std::optional<std::string> PodaLogs(const base::DateTime& hoje, int dias) {
  // Zero or a negative count turns pruning off, and neither log is touched.
  if (dias <= 0) return std::nullopt;
  const base::ResultadoPoda operacao = erp::podaLogOperacao(hoje, dias);
  const base::ResultadoPoda sql = db::podaLogSQL(hoje, dias);
  std::string removidos;
  for (const auto& [log, r] : {std::pair{"log de operação", &operacao}, std::pair{"log SQL", &sql}}) {
    if (r->removidos.empty()) continue;
    removidos += (removidos.empty() ? "" : "; ") + parte(log, r->removidos);
  }
  // Operation-log failures come first, so the reason quoted is the operation log's whenever it has
  // one.
  std::vector<std::string> falhas = operacao.falhas;
  falhas.insert(falhas.end(), sql.falhas.begin(), sql.falhas.end());
  if (removidos.empty() && falhas.empty()) return std::nullopt;

  std::string linha = "Logs com mais de " + std::to_string(dias) + (dias == 1 ? " dia" : " dias") + " removidos: " +
                      (removidos.empty() ? std::string("nenhum") : removidos);
  if (!falhas.empty()) {
    // The first reason is enough to mend the folder; the count says how much waits.
    linha += "; não foi possível remover " + std::to_string(falhas.size()) +
             (falhas.size() == 1 ? " arquivo: " : " arquivos, o primeiro: ") + falhas.front();
  }
  return linha;
}

}  // namespace norva::service
