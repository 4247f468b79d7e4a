#pragma once
// `norva-integra requeue`: puts rejected rows ("E") back in the queue, the
// recovery an administrator otherwise does by hand in the ERP database. By
// its key a row left in "I" is taken too (a batch the platform no longer
// knows answers 404 to every status query, and no pass ever settles it;
// `status` lists such rows once they are a day old): the listing says which
// state each row was in, and that a row in "I" goes back only when its batch
// is gone. Only rows in those states are touched: a document's two
// integration columns are cleared, a receivable's or payable's status. One
// LOG_INTEGRACAO row and one operation-log line per row; everything in one
// transaction, under the home folder's lock (TravaPasta.h).
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::service {

// `args`: the command's own arguments. Exit 0 (done, or nothing to do), 1 on a
// failure (reason on `err`), 64 for bad usage. Without --yes it asks on `in`.
int executaRequeue(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace norva::service
