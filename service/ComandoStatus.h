#pragma once
#include <iosfwd>

namespace norva::service {

// `norva-integra status [--json]`: connects to the ERP database as `check`
// does and counts, per type code, the documents pending, sent ("I"),
// confirmed ("S"), rejected ("E") and stuck (status and protocol disagree, so
// no flow takes them up); the same for receivables and payables where their
// tables exist. Changes no row. Exit status 0, or 1 with the reason on `err`.
int executaStatus(bool json, std::ostream& out, std::ostream& err);

}  // namespace norva::service
