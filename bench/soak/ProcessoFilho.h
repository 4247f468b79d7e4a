#pragma once
// A program the soak starts and watches (the stand-in, the service): its
// standard output and error go to a file, it inherits no descriptor of the
// soak beyond those, and it gets SIGTERM from the kernel when the soak ends
// in any way, killed included, so that no service or stand-in outlives a run
// that a time-out cut short.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norva::bench::soak {

class ProcessoFilho {
 public:
  // Starts `argv` (argv[0] a path) with the soak's environment less the
  // variables that would steer the program past its home folder. Raises when
  // it cannot start.
  ProcessoFilho(const std::vector<std::string>& argv, const std::filesystem::path& saida);
  // A program still running gets SIGKILL and is reaped.
  ~ProcessoFilho();
  ProcessoFilho(const ProcessoFilho&) = delete;
  ProcessoFilho& operator=(const ProcessoFilho&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& nome() const { return nome_; }
  // False once it has ended (it is then reaped and its status kept).
  bool vivo();
  // Its exit status once ended: the code, or 128 + the signal that ended it.
  std::optional<int> estadoFinal() const { return estado_; }
  // SIGTERM, then waits up to `limite`: its exit status, or nothing when it
  // had not ended by then (it is then killed).
  std::optional<int> termina(std::chrono::milliseconds limite);
  // Waits up to `limite` for it to end by itself.
  std::optional<int> aguarda(std::chrono::milliseconds limite);

 private:
  pid_t pid_ = -1;
  std::string nome_;
  std::optional<int> estado_;
};

// The last `linhas` lines of a text file (fewer when it is shorter; none when
// it cannot be read), for a report on something that went wrong.
std::string ultimasLinhas(const std::filesystem::path& arquivo, int linhas);

}  // namespace norva::bench::soak
