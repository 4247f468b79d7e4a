// norva-integra: the program entry. `run` hosts the service; the other
// commands are tools for administrators.
#include "base/Runtime.h"
#include "service/LinhaComando.h"

#include <iostream>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef _WIN32
  // The service control manager starts the executable by its bare path
  // (the path is how a copy finds its own registration): no command is run.
  if (args.empty()) args.emplace_back("run");
#endif
  return norva::service::executaLinhaComando(args, std::cin, std::cout, std::cerr);
}
