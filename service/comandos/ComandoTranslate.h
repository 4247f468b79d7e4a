#pragma once
// `norva-integra translate`: shows how a statement written in the base
// dialect reaches each database, without connecting to any.
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::service {

// `args` are the words after `translate`:
//   --kind FB|Ora|PG            the database kind (required)
//   --columns TABLE=COL1,COL2   the columns the Oracle catalogue holds for
//                               TABLE, in column order (repeatable; a table
//                               not given has no columns)
//   --help
// Reads one statement from `in` and writes its translation to `out` exactly
// as the statement text ends up (CR LF line breaks, a final CR LF).
// Returns 0 on success, 1 for bad usage, 2 when the statement cannot be
// translated; errors go to `err`.
int executaTranslate(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace norva::service
