#pragma once
// The operation log: one file per day, Logs/Log_YYMMDD.log in the home
// folder, one line per event ("hh:nn:ss|message"). It must work in every state
// of the service (before any database exists, after a pass failed), so the data
// module's GeraLog is a free function here: it needs no module instance, and
// its callers need none of the database layer. It never raises.
#include "base/DateTime.h"
#include "base/PodaDiaria.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norva::erp {

// Appends one line to today's operation log. Carriage returns and line feeds in
// the message become blanks; the line is written in the 8-bit code page. A
// line that cannot be written is lost; stderr is told once when the writes
// start failing and once when they work again (base/AvisoDeFalha.h).
void GeraLog(std::string_view psOperacao) noexcept;

// Why the operation log cannot be written now ("cannot write the operation
// log <file>: <reason>"); empty while it is written.
std::string falhaDoLog();

// The file GeraLog writes to for the current date (for tools and tests).
std::filesystem::path arquivoLogDoDia();

// The day of an operation log file's name: "Log_YYMMDD.log" exactly (the
// year taken as 20YY); nullopt for any other name.
std::optional<base::DateTime> diaDoLogOperacao(std::string_view nome);

// Removes from Logs/ the operation log files dated more than `dias` days
// before `hoje` (see base::podaArquivosDiarios); nothing else in the folder
// is touched (estado.json, the metrics, files of others). Never raises.
base::ResultadoPoda podaLogOperacao(const base::DateTime& hoje, int dias) noexcept;

}  // namespace norva::erp
