#pragma once
// The health command: one line on the last tick, in the monitoring-plugin
// style, from Logs/estado.json.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace norva::service {

// Exit statuses of a monitoring plugin.
inline constexpr int kSaudeOk = 0;
inline constexpr int kSaudeAlerta = 1;    // WARNING: the last tick had a failed pass or could not authenticate
inline constexpr int kSaudeCritico = 2;   // CRITICAL: no tick ended within the maximum age
inline constexpr int kSaudeIgnorado = 3;  // UNKNOWN: no state to judge by

// `opcoes`: the command's own options ([--max-age SECONDS]). The maximum age
// defaults to three timer intervals of the running service (recorded in the
// state file; Config.ini is readable by the service's user only). Writes one
// line to `out` and answers the plugin status.
int executaHealth(const std::vector<std::string>& opcoes, std::ostream& out);

// The judgement of a state file at `agoraUnix`: a plugin status, the summary
// text and the performance data. `idadeMaxima`: seconds; when absent, three
// timer intervals of the state (UNKNOWN with interval 0). The health command
// and the status page's /health both answer this.
struct Saude {
  int status = kSaudeIgnorado;
  std::string texto;
  std::string dados;
};
struct EstadoLido;
Saude avaliaSaude(const EstadoLido& estado, std::optional<long long> idadeMaxima, double agoraUnix);

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
const char* nomeSaude(int status);

// The UNKNOWN line for a reason found before the command could run (a home
// folder that cannot be used); answers kSaudeIgnorado.
int saudeIgnorada(const std::string& motivo, std::ostream& out);

}  // namespace norva::service
