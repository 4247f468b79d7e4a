#pragma once
// The command line of norva-integra.
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::service {

// Runs the command in `args` (argv without the program name) and answers the
// process exit status.
int executaLinhaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                        std::ostream& err);

}  // namespace norva::service
