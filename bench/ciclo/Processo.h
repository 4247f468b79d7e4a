#pragma once
// Programs measured as whole processes: how long one takes from its start to
// its exit, and the resident memory of one that says it is ready by creating
// a file and then waits for SIGTERM.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace norva::bench {

// Runs `comando` to its end; its time by the wall clock, in seconds. Raises
// when it cannot start or exits other than with 0.
double segundosDoProcesso(const std::vector<std::string>& comando);

struct MemoriaPronto {
  long picoKiB = 0;  // VmHWM
  long rssKiB = 0;   // VmRSS
};

// Starts `comando`, waits until it creates `pronto`, reads its memory and
// stops it with SIGTERM. Raises when it fails or takes longer than `prazo`.
MemoriaPronto medeQuandoPronto(const std::vector<std::string>& comando, const std::filesystem::path& pronto,
                               std::chrono::seconds prazo);

}  // namespace norva::bench
