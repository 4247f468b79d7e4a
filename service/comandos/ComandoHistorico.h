#pragma once
// `norva-integra history KEY`: everything known about one document,
// receivable or payable, for support. Read only: it connects without the
// schema upgrade, runs selections only, and writes no log line.
#include <iosfwd>
#include <string>

namespace norva::service {

// Exit status 0, or 1 with the reason on `err`.
int executaHistorico(const std::string& chave, bool json, std::ostream& out, std::ostream& err);

}  // namespace norva::service
