// norva-integra: the program entry. `run` hosts the service; the other
// commands are tools for administrators.
#include "base/Runtime.h"
#include "service/LinhaComando.h"

#include <iostream>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return norva::service::executaLinhaComando(args, std::cin, std::cout, std::cerr);
}
