#pragma once
// The command line of norva-integra.
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::service {

// Runs the command in `args` (argv without the program name) and answers the
// process exit status: the command's own, 64 for a usage error, 66 for a home
// folder that cannot be used, 70 for an error no command handled. Every
// message of the program's own on `err` begins with "norva-integra: ".
int executaLinhaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                        std::ostream& err);

}  // namespace norva::service
