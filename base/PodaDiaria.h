#pragma once
// The pruning of a log kept as one file per day: the files of a folder whose
// names carry their day, older than the days kept, removed. Only the names a
// log's own writer makes are recognised (the caller's reader of names), only
// regular files are touched (never a link, a folder or anything else), and
// the day is the one in the name, not the file's time stamp, which a copy or
// a restore changes.
#include "base/DateTime.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::base {

// The day a file name stands for, or nullopt when the name is not exactly one
// of the log's own (a valid date included).
using DiaDoNome = std::function<std::optional<DateTime>(std::string_view nome)>;

struct ResultadoPoda {
  std::vector<std::string> removidos;  // names, oldest day first
  std::vector<std::string> falhas;     // "name (reason)" of those that could not be removed
};

// Removes from `pasta` the regular files whose name `diaDoNome` recognises
// and whose day is more than `diasGuardados` days before the day of `hoje`
// (so today and the `diasGuardados` days before it stay). A folder that is
// missing or cannot be read removes nothing. Never raises.
ResultadoPoda podaArquivosDiarios(const std::filesystem::path& pasta, const DiaDoNome& diaDoNome,
                                  const DateTime& hoje, int diasGuardados) noexcept;

// The date of `digitos` read as year, month and day (4 or 2 digits of year,
// 2000 added to the latter, then 2 of month and 2 of day); nullopt unless
// they are all digits and a valid date.
std::optional<DateTime> dataDosDigitos(std::string_view digitos);

}  // namespace norva::base
