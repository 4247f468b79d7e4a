/*
 * Runs commands as child processes to measure whole-process time and memory. Filho spawns the
 * command in its constructor, reaps it on exit or in its destructor after SIGKILL, and clears its
 * pid once reaped. segundosDoProcesso times one run to its exit. medeQuandoPronto waits for a
 * ready file, reads /proc/<pid>/status, then sends SIGTERM and requires a zero exit.
 */
#include "bench/ciclo/Processo.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace norva::bench {
namespace {

// The child, ended (SIGKILL) if the measuring fails half-way.
class Filho {
 public:
  // posix_spawn does not search PATH, so the first element is taken as a path, and argv points
  // into a local copy.
  explicit Filho(const std::vector<std::string>& comando) : nome_(comando.front()) {
    std::vector<std::string> args = comando;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (const int r = ::posix_spawn(&pid_, nome_.c_str(), nullptr, nullptr, argv.data(), environ); r != 0)
      throw std::runtime_error("posix_spawn " + nome_ + ": " + std::strerror(r));
  }
  // Only an unreaped child is killed, so a reaped pid that may have been reused is never
  // signalled.
  ~Filho() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      espera();
    }
  }
  Filho(const Filho&) = delete;
  Filho& operator=(const Filho&) = delete;
  pid_t pid() const { return pid_; }
  bool terminou() {
    int estado = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, and anything else counts as ended.
    if (::waitpid(pid_, &estado, WNOHANG) == 0) return false;
    pid_ = -1;
    return true;
  }
  // Waits for its exit; raises unless it exited with 0.
  void exigeSucesso() {
    // estado is the raw wait status, and that raw value is what goes into the error message.
    const int estado = espera();
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
      throw std::runtime_error(nome_ + " terminou com o estado " + std::to_string(estado));
  }

 private:
  int espera() {
    int estado = 0;
    while (::waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return estado;
  }
  std::string nome_;
  pid_t pid_ = -1;
};

long campoKiB(pid_t pid, const std::string& nome) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind(nome + ":", 0) == 0) return std::stol(l.substr(nome.size() + 1));
  throw std::runtime_error(nome + " não está em /proc/<pid>/status");
}

}  // namespace

double segundosDoProcesso(const std::vector<std::string>& comando) {
  // The clock starts before the spawn, so the spawn's own time is included.
  const auto t0 = std::chrono::steady_clock::now();
  Filho f(comando);
  f.exigeSucesso();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

MemoriaPronto medeQuandoPronto(const std::vector<std::string>& comando, const std::filesystem::path& pronto,
                               std::chrono::seconds prazo) {
  // Removed first, since a file left from an earlier run would pass as ready at once.
  std::filesystem::remove(pronto);
  Filho f(comando);
  const auto limite = std::chrono::steady_clock::now() + prazo;
  while (!std::filesystem::exists(pronto)) {
    if (f.terminou()) throw std::runtime_error(comando.front() + " terminou antes de ficar pronto");
    if (std::chrono::steady_clock::now() > limite) throw std::runtime_error(comando.front() + ": não ficou pronto");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  MemoriaPronto m;
  // Both figures are read while the child runs, in two separate reads of /proc.
  m.picoKiB = campoKiB(f.pid(), "VmHWM");
  m.rssKiB = campoKiB(f.pid(), "VmRSS");
  ::kill(f.pid(), SIGTERM);
  // The child must catch SIGTERM and exit with 0, or this raises.
  f.exigeSucesso();
  return m;
}

}  // namespace norva::bench
