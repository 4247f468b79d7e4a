#pragma once
// `norva-integra once --dry-run`: what the next tick would do, told without
// doing it. It asks the platform nothing and writes nothing to the ERP: a
// read-only transaction, no schema upgrade, no log line or row.
#include <iosfwd>

namespace norva::service {

// `detalhe`: print every settlement document whole. Exit 0, or 1 with the
// reason on `err`.
int executaPrevia(bool detalhe, std::ostream& out, std::ostream& err);

}  // namespace norva::service
