#include "bench/soak/ProcessoFilho.h"

#include "base/Descritor.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace norva::bench::soak {
namespace {

// The protected settings (NORVA_<NAME>, a credentials folder) win over the
// home folder's credenciais.ini, and a notify socket would tell the caller's
// service manager that the soak's service is ready: none of them is passed on.
std::vector<std::string> ambienteFilho() {
  std::vector<std::string> r;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (v.starts_with("NORVA_") || v.starts_with("CREDENTIALS_DIRECTORY=") || v.starts_with("NOTIFY_SOCKET="))
      continue;
    r.emplace_back(v);
  }
  return r;
}

std::vector<char*> ponteiros(std::vector<std::string>& textos) {
  std::vector<char*> r;
  for (auto& t : textos) r.push_back(t.data());
  r.push_back(nullptr);
  return r;
}

int estadoDe(int w) { return WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w); }

}  // namespace

ProcessoFilho::ProcessoFilho(const std::vector<std::string>& argv, const std::filesystem::path& saida)
    : nome_(std::filesystem::path(argv.at(0)).filename().string()) {
  // Everything the child needs is made before the fork: afterwards it may only
  // make system calls (the database client libraries run threads of their own).
  std::vector<std::string> args = argv;
  std::vector<std::string> ambiente = ambienteFilho();
  const std::vector<char*> av = ponteiros(args);
  const std::vector<char*> ev = ponteiros(ambiente);
  const base::DescritorUnico arquivo =
      base::possui(::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const base::DescritorUnico nulo = base::possui(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!arquivo || !nulo) throw std::runtime_error("cannot open " + saida.string() + " for " + nome_);
  const pid_t pai = ::getpid();
  sigset_t nenhum;
  sigemptyset(&nenhum);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork for " + nome_ + ": " + std::strerror(errno));
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != pai) ::_exit(127);  // the soak ended before the line above
    // A group of its own: the terminal's Ctrl-C reaches the soak alone, which
    // then stops the service the way its service manager would.
    ::setpgid(0, 0);
    ::sigprocmask(SIG_SETMASK, &nenhum, nullptr);
    ::dup2(nulo.get().fd(), 0);
    ::dup2(arquivo.get().fd(), 1);
    ::dup2(arquivo.get().fd(), 2);
    ::close_range(3, ~0U, 0);
    ::execve(av[0], av.data(), ev.data());
    ::_exit(127);
  }
}

ProcessoFilho::~ProcessoFilho() {
  if (pid_ > 0 && !estado_) {
    ::kill(pid_, SIGKILL);
    int w = 0;
    while (::waitpid(pid_, &w, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ProcessoFilho::vivo() {
  if (estado_) return false;
  int w = 0;
  if (::waitpid(pid_, &w, WNOHANG) != pid_) return true;
  estado_ = estadoDe(w);
  return false;
}

std::optional<int> ProcessoFilho::aguarda(std::chrono::milliseconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (vivo()) {
    if (std::chrono::steady_clock::now() >= fim) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return estado_;
}

std::optional<int> ProcessoFilho::termina(std::chrono::milliseconds limite) {
  if (!vivo()) return estado_;
  ::kill(pid_, SIGTERM);
  if (auto s = aguarda(limite)) return s;
  ::kill(pid_, SIGKILL);
  int w = 0;
  while (::waitpid(pid_, &w, 0) < 0 && errno == EINTR) {
  }
  estado_ = estadoDe(w);
  return std::nullopt;
}

std::string ultimasLinhas(const std::filesystem::path& arquivo, int linhas) {
  std::ifstream in(arquivo, std::ios::binary);
  std::deque<std::string> ultimas;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    ultimas.push_back(l);
    if (static_cast<int>(ultimas.size()) > linhas) ultimas.pop_front();
  }
  std::string r;
  for (const auto& l : ultimas) r += "    " + l + "\n";
  return r;
}

}  // namespace norva::bench::soak
