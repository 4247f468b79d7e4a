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
// The same, told whether `err` is a terminal (the program asks the system;
// a test says so): `once` then rewrites its progress line in place instead
// of writing plain lines.
int executaLinhaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                        bool errNoTerminal);

}  // namespace norva::service
