#pragma once
// The SQL statement log: one file per computer and day under Log/SQL/ in the
// service's home folder, one line per failed (or, when switched on, every)
// statement:
//   |ip|form|user|dd/mm/yy hh:mm:ss|text|
// The text has every CR LF turned into a blank, every "|" into "ß", and is
// trimmed. Lines end with CR LF and are written in the 8-bit code page.
#include "base/DateTime.h"
#include "base/PodaDiaria.h"

#include <optional>
#include <string>
#include <string_view>

namespace norva::db {

// Appends one line to today's SQL log file of `nmMaquina` ("MaqDesconhecida"
// when empty). When Log/SQL/ cannot be created the file goes into the home
// folder itself. A file that cannot be written raises EDatabaseError naming it.
void GravaLogSQL(const std::string& nmMaquina, const std::string& nrIP, const std::string& nmUsuario,
                 const std::string& texto);

// The day of an SQL log file's name written for `nmMaquina`: its computer
// name ("MaqDesconhecida" when empty), "-", "yyyymmdd", ".log", exactly;
// nullopt for any other name, another computer's files included.
std::optional<base::DateTime> diaDoLogSQL(std::string_view nome, const std::string& nmMaquina);

// Removes from Log/SQL/ this computer's SQL log files (NomeComputador)
// dated more than `dias` days before `hoje` (see base::podaArquivosDiarios).
// Files of other computers that share the folder, and those written to the
// home folder when Log/SQL/ could not be made, stay. Never raises.
base::ResultadoPoda podaLogSQL(const base::DateTime& hoje, int dias) noexcept;

}  // namespace norva::db
