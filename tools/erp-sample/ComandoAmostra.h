#pragma once
// The command line of erp-sample: the sample ERP schema and rows as an SQL script.
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::amostra {

// Runs erp-sample with `args` (argv without the program name); the script goes
// to `out`, usage errors to `err`. Answers the exit status: 0, or 64 for a
// usage error (the message names the option).
int executaAmostra(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace norva::amostra
