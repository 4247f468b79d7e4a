/*
 * Spawns a command as a child, watches today's operation log for its disconnect lines until enough
 * ticks have passed, then reads the child's memory figures from /proc and stops it with SIGTERM.
 * LinhasDesconexao counts log lines from the log's size at construction, so it is built before the
 * spawn. Processo owns the child's pid and kills it if a throw leaves it running. The same file
 * also runs the pause-free mode, where executaSeSemPausas ticks the service in a loop until
 * SIGTERM sets an atomic flag.
 */
#include "bench/ciclo/Memoria.h"

#include "base/Runtime.h"
#include "bench/ciclo/Ambiente.h"
#include "erp/LogOperacao.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace norva::bench {
namespace {

constexpr const char* kModoSemPausas = "--servico-sem-pausas";
// Set by the SIGTERM handler and read by the tick loop in executaSeSemPausas.
std::atomic<bool> pararSemPausas{false};

// The disconnect lines added to today's operation log (four per tick),
// reading on from where the last look ended.
class LinhasDesconexao {
 public:
  LinhasDesconexao() : inicio_(tamanho()) {}
  // Reads on from the last offset reached, and the count adds up across calls. A final line with
  // no newline yet sets eof, so the loop stops before counting it and lido_ stays put, which
  // leaves a line still being written for the next call.
  int novas() {
    std::ifstream in(erp::arquivoLogDoDia(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(inicio_ + lido_));
    for (std::string l; std::getline(in, l) && !in.eof();) {
      lido_ += l.size() + 1;
      if (l.find("|Desconectou o Banco ciclo: ") != std::string::npos) ++n_;
    }
    return n_;
  }

 private:
  static std::uintmax_t tamanho() {
    std::error_code ec;
    const auto t = std::filesystem::file_size(erp::arquivoLogDoDia(), ec);
    // A missing log counts as size 0, so every line of a log created later is read.
    return ec ? 0 : t;
  }
  std::uintmax_t inicio_;
  std::uintmax_t lido_ = 0;
  int n_ = 0;
};

// Expects `status` to begin with "\n" so that the first line can match too. The number starts past
// the newline, the name and the colon, and stol skips the tab and stops at " kB": "\nVmHWM:\t
// 1234 kB" gives 1234.
long campoKiB(const std::string& status, const char* nome) {
  const auto i = status.find(std::string("\n") + nome + ":");
  if (i == std::string::npos) throw std::runtime_error(std::string(nome) + " não está em /proc/<pid>/status");
  return std::stol(status.substr(i + std::strlen(nome) + 2));
}

// Adds each Rss line to the name of the last mapping header seen, then returns the sums with the
// largest first.
std::vector<std::pair<std::string, long>> residentePorMapeamento(pid_t pid) {
  std::map<std::string, long> soma;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string atual = "[anon]";
  for (std::string l; std::getline(in, l);) {
    std::istringstream campos(l);
    std::string primeiro;
    campos >> primeiro;
    if (primeiro == "Rss:") {
      long kib = 0;
      campos >> kib;
      soma[atual] += kib;
    } else if (primeiro.find('-') != std::string::npos && primeiro.back() != ':') {
      // A mapping's line: range, permissions, offset, device, inode, [name].
      std::string ignorado, nome;
      campos >> ignorado >> ignorado >> ignorado >> ignorado >> nome;
      // Anonymous mappings have no sixth field and go under "[anon]". That name is also used for
      // Rss lines that come before any header.
      atual = nome.empty() ? "[anon]" : nome;
    }
  }
  std::vector<std::pair<std::string, long>> r(soma.begin(), soma.end());
  // std::sort is not stable, so equal sums come out in no set order.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return r;
}

// Ends the program when the measuring fails half-way.
class Processo {
 public:
  explicit Processo(pid_t pid) : pid_(pid) {}
  // A pid still held means the child was not reaped yet, so it is killed and reaped, and no stray
  // service outlives a throw.
  ~Processo() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Processo(const Processo&) = delete;
  Processo& operator=(const Processo&) = delete;
  pid_t pid() const { return pid_; }
  bool vivo() {
    // With WNOHANG, waitpid returns 0 while the child runs. Any other result counts as gone, and
    // pid_ is cleared so the destructor never signals a pid that may have been reused.
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;  // reaped
    return false;
  }
  // SIGTERM, then its exit status (-1 when it did not exit normally).
  int termina() {
    ::kill(pid_, SIGTERM);
    int estado = 0;
    // Retries waits that a signal interrupted.
    while (::waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal, including an uncaught SIGTERM, gives -1.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }

 private:
  pid_t pid_;
};

}  // namespace

std::vector<std::string> comandoPrograma(const std::filesystem::path& programa, const std::filesystem::path& home) {
  return {programa.string(), "run", "--home", home.string(), "--start-wait", "0"};
}

std::vector<std::string> comandoSemPausas(const std::filesystem::path& home) {
  // Reruns this same executable through /proc/self/exe. posix_spawn does not search PATH, so the
  // first element must be a usable path.
  return {"/proc/self/exe", kModoSemPausas, home.string()};
}

MedidaMemoria medeServico(const std::vector<std::string>& comando, int ticks, std::chrono::seconds prazo) {
  // Built before the spawn so that its start offset is the log's size before the child writes
  // anything.
  LinhasDesconexao desconexoes;
  // posix_spawn takes mutable char*, so argv points into a local copy that outlives the call.
  std::vector<std::string> args = comando;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string& p = comando.front();
  pid_t pid = 0;
  if (const int r = ::posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv.data(), environ); r != 0)
    throw std::runtime_error("posix_spawn " + p + ": " + std::strerror(r));
  Processo processo(pid);

  const auto limite = std::chrono::steady_clock::now() + prazo;
  // Each tick writes four disconnect lines, so ticks=3 waits for 12 lines, polling every 100 ms.
  while (desconexoes.novas() < 4 * ticks) {
    if (!processo.vivo()) throw std::runtime_error(p + " terminou antes dos ticks: veja Logs/ no home");
    if (std::chrono::steady_clock::now() > limite) throw std::runtime_error(p + ": os ticks não terminaram no prazo");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Figures are read while the child still runs, since its /proc entry goes away once termina
  // reaps it.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string status = "\n";
  for (std::string l; std::getline(in, l);) status += l + "\n";
  MedidaMemoria m;
  m.picoKiB = campoKiB(status, "VmHWM");
  m.anonimaKiB = campoKiB(status, "RssAnon");
  m.arquivosKiB = campoKiB(status, "RssFile");
  m.porMapeamento = residentePorMapeamento(pid);
  // A nonzero exit status throws away the measures and raises.
  if (const int s = processo.termina(); s != 0) throw std::runtime_error(p + " saiu com " + std::to_string(s));
  return m;
}

bool executaSeSemPausas(int argc, char** argv, int& status) {
  // Returning false means argv does not ask for this mode, and the caller carries on as usual.
  if (argc < 2 || std::strcmp(argv[1], kModoSemPausas) != 0) return false;
  // Preset to failure, so a usage error or an exception leaves 1.
  status = 1;
  if (argc != 3) {
    std::cerr << "uso: " << argv[0] << " " << kModoSemPausas << " <home>\n";
    return true;
  }
  struct sigaction acao {};
  // The flags stay zero, so there is no SA_RESTART, and the usleep below returns early on SIGTERM.
  acao.sa_handler = [](int) { pararSemPausas = true; };
  ::sigaction(SIGTERM, &acao, nullptr);
  try {
    const auto runtime = runtimeSemPausas(argv[2]);
    auto servico = iniciaServico();
    while (!pararSemPausas) {
      // One tick per pass, with the flag checked before each.
      servico->Timer1Timer();
      // Interrupted by the stop.
      ::usleep(100000);
    }
    status = 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
  }
  return true;
}

}  // namespace norva::bench
