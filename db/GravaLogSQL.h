#pragma once
// The SQL statement log: one file per computer and day under Log/SQL/ in the
// service's home folder, one line per failed (or, when switched on, every)
// statement:
//   |ip|form|user|dd/mm/yy hh:mm:ss|text|
// The text has every CR LF turned into a blank, every "|" into "ß", and is
// trimmed. Lines end with CR LF and are written in the 8-bit code page.
#include <string>

namespace norva::db {

// Appends one line to today's SQL log file of `nmMaquina` ("MaqDesconhecida"
// when empty). When Log/SQL/ cannot be created the file goes into the home
// folder itself. A file that cannot be written raises EDatabaseError naming it.
void GravaLogSQL(const std::string& nmMaquina, const std::string& nrIP, const std::string& nmUsuario,
                 const std::string& texto);

}  // namespace norva::db
