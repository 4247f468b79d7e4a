#pragma once
// Peak resident memory of the service, measured in a process of its own
// started on the home folder of an environment that this process keeps
// (database, stand-in), so that neither this process's memory nor the
// stand-in's records count. The peak (VmHWM) is read from the running process
// once its ticks are done: it belongs to that process's own image, unlike
// ru_maxrss, which also keeps the peak of the image that started it.
//
// Two programs serve: norva-integra itself (run), and this benchmark started
// again in a mode of its own that runs the same service with no pauses, for
// work that the 500 ms after each upload would stretch over hours.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace norva::bench {

struct MedidaMemoria {
  long picoKiB = 0;      // VmHWM
  long anonimaKiB = 0;   // RssAnon when read: the heap and stacks
  long arquivosKiB = 0;  // RssFile when read: the program and its libraries
  // Resident KiB by mapping (a file, or [heap], [stack], [anon]) when read,
  // the largest first.
  std::vector<std::pair<std::string, long>> porMapeamento;
};

// The command lines of the two programs for the home folder `home`.
std::vector<std::string> comandoPrograma(const std::filesystem::path& programa, const std::filesystem::path& home);
std::vector<std::string> comandoSemPausas(const std::filesystem::path& home);

// Starts `comando`, waits until `ticks` ticks have ended (each writes four
// disconnect lines to the operation log), reads the figures and stops it with
// SIGTERM. Raises when it fails or takes longer than `prazo`.
MedidaMemoria medeServico(const std::vector<std::string>& comando, int ticks, std::chrono::seconds prazo);

// The mode of comandoSemPausas: true when argv asks for it, and then `status`
// is the program's exit status. Ticks every 100 ms until SIGTERM.
bool executaSeSemPausas(int argc, char** argv, int& status);

}  // namespace norva::bench
