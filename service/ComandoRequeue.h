#pragma once
// `norva-integra requeue`: puts rejected rows ("E") back in the queue, the
// recovery an administrator otherwise does by hand in the ERP database. Only
// rows in "E" are touched: a document's two integration columns are cleared,
// a receivable's or payable's status. One LOG_INTEGRACAO row and one
// operation-log line per row; everything in one transaction.
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::service {

// `args`: the command's own arguments. Exit 0 (done, or nothing to do), 1 on a
// failure (reason on `err`), 64 for bad usage. Without --yes it asks on `in`.
int executaRequeue(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace norva::service
