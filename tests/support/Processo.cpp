/*
 * Test helper that starts a program with posix_spawn, sends its standard error (and, on request,
 * standard output) into a pipe, and waits for its end with a time limit. leSaida reads until every
 * write end closes, normally when the child exits. aguardaFim polls waitpid and marks the child
 * reaped, so the destructor only kills and reaps a child still unreaped.
 */
#include "tests/support/Processo.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace norva::testing {

Processo::Processo(const std::string& programa, const std::vector<std::string>& args, bool comSaidaPadrao) {
  std::vector<std::string> todos = {programa};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  int p[2];
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  if (comSaidaPadrao) posix_spawn_file_actions_adddup2(&acoes, p[1], 1);
  posix_spawn_file_actions_adddup2(&acoes, p[1], 2);
  // The child drops the read end it inherited; only write ends stay open.
  posix_spawn_file_actions_addclose(&acoes, p[0]);
  // posix_spawn does no PATH search, so programa must be a path.
  const int erro = posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  ::close(p[1]);
  if (erro != 0) {
    ::close(p[0]);
    throw std::runtime_error("cannot start " + programa);
  }
  saida_ = p[0];
}

Processo::~Processo() {
  if (!terminou_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (saida_ >= 0) ::close(saida_);
}

std::string Processo::leSaida() {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(saida_, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

int Processo::aguardaFim(std::chrono::milliseconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  int status = 0;
  while (std::chrono::steady_clock::now() < fim) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      terminou_ = true;
      // A child killed by SIGKILL (9) gives 128 + 9 = 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Checked every 10 ms until the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  terminou_ = true;
  return -1;
}

}  // namespace norva::testing
