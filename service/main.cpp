// norva-integra: the program entry. `run` hosts the service; the other
// commands are tools for administrators.
#include "base/Runtime.h"
#include "service/comandos/LinhaComando.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The console shows what the program writes as UTF-8, the bytes it writes
// ("não" would be "nÃ£o" in the console's own code page); the console's
// code page is given back at the end, since the console outlives us.
class ConsoleUtf8 {
 public:
  ConsoleUtf8() : antes_(GetConsoleOutputCP()) {
    if (antes_ != 0) SetConsoleOutputCP(CP_UTF8);
  }
  ~ConsoleUtf8() {
    if (antes_ == 0) return;
    // What is still buffered is shown in UTF-8 too.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(antes_);
  }
  ConsoleUtf8(const ConsoleUtf8&) = delete;
  ConsoleUtf8& operator=(const ConsoleUtf8&) = delete;

 private:
  UINT antes_;  // 0 without a console (a service)
};

}  // namespace
#else
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  // The process comes to hold the OAuth client secret, the access token and
  // the database password: no core dump of it (which anyone who reads the
  // dumps could search), and no ptrace or /proc/<pid>/mem for its user's
  // other processes. The unit's LimitCORE=0 says the same to systemd.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit semNucleo{0, 0};
  ::setrlimit(RLIMIT_CORE, &semNucleo);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef _WIN32
  // The service control manager starts the executable by its bare path
  // (the path is how a copy finds its own registration): no command is run.
  // A path registered with arguments of its own runs as the service too
  // (LinhaComando: a command line that names no command of ours).
  if (args.empty()) args.emplace_back("run");
  // The commands write the bytes they mean (translate ends its lines with
  // CR LF, as the database receives them); text mode would add a CR before
  // every LF, and take the CR out of what is read.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const ConsoleUtf8 console;
#endif
#ifdef _WIN32
  const bool errNoTerminal = _isatty(_fileno(stderr)) != 0;
#else
  const bool errNoTerminal = ::isatty(STDERR_FILENO) == 1;
#endif
  return norva::service::executaLinhaComando(args, std::cin, std::cout, std::cerr, errNoTerminal);
}
