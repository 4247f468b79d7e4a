#pragma once
#include <iosfwd>

namespace norva::service {

// `norva-integra check`: connects to the ERP database as a pass would (so the
// schema upgrade runs) and reports what an administrator needs to know. Exit
// status 0 when the connection and the upgrade succeed, 1 otherwise (the
// reason on `err`). The password is never shown.
int executaCheck(std::ostream& out, std::ostream& err);

}  // namespace norva::service
