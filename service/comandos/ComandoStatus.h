#pragma once
#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace norva::service {

// `norva-integra status [--json]`: connects to the ERP database as `check`
// does and counts, per type code, the documents pending, sent ("I"),
// confirmed ("S"), rejected ("E") and stuck (status and protocol disagree, so
// no flow takes them up); the same for receivables and payables where their
// tables exist. Changes no row. Exit status 0, or 1 with the reason on `err`.
int executaStatus(bool json, std::ostream& out, std::ostream& err);

// The conditions of the five counts, in the order of the columns (pending,
// sent, confirmed, rejected, stuck): of the documents of type code `t`, and
// of the receivables or payables; each counted as "SELECT COUNT(*) AS N",
// "FROM " + the table, then "WHERE " before the first condition and "AND "
// before the others.
std::array<std::vector<std::string>, 5> CondicoesContagemDocumentos(const std::string& t);
std::array<std::vector<std::string>, 5> CondicoesContagemTitulos();

}  // namespace norva::service
