/*
 * Writes the SQL statement log and recognises its files by name so old ones can be pruned.
 * GravaLogSQL builds the file name from the machine name and the current date, sends the file to
 * the home folder when Log/SQL cannot be made, and appends one cleaned line. diaDoLogSQL reads the
 * date back out of such a name, and podaLogSQL gives it to the daily pruning of Log/SQL for this
 * computer's files only.
 */
#include "db/GravaLogSQL.h"

#include "base/Arquivo.h"
#include "base/CodePage.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "db/EDatabaseError.h"
#include "db/TIDatabase.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace norva::db {
namespace {

namespace fs = std::filesystem;

std::string nomeDoArquivo(const std::string& nmMaquina) {
  return nmMaquina.empty() ? std::string("MaqDesconhecida") : nmMaquina;
}

fs::path pastaLogSQL() { return base::homeFolder() / "Log" / "SQL"; }

// Only the CR LF pair becomes a blank; a lone CR or LF stays in the line.
std::string limpa(const std::string& texto) {
  return base::trim(base::replaceAll(base::replaceAll(texto, "\r\n", " "), "|", "\xC3\x9F"));
}

}  // namespace

void GravaLogSQL(const std::string& nmMaquina, const std::string& nrIP, const std::string& nmUsuario,
                 const std::string& texto) {
  const std::string formulario;  // a service shows no form
  const base::DateTime agora = base::now();
  // The year in full, month and day in two digits: eight digits while the year has four, as
  // diaDoLogSQL requires.
  const std::string dia = std::to_string(agora.year) + base::twoDigits(agora.month) + base::twoDigits(agora.day);
  const std::string arquivo = nomeDoArquivo(nmMaquina) + "-" + dia + ".log";

  const fs::path home = base::homeFolder();
  fs::path pasta = pastaLogSQL();
  std::error_code ec;
  fs::create_directories(pasta, ec);
  // The result is tested instead of ec, so a folder that already existed passes, and any failure
  // of creating or checking sends the file to the home folder.
  if (!fs::is_directory(pasta, ec)) pasta = home;
  const fs::path caminho = pasta / arquivo;

  const std::string quando = base::twoDigits(agora.day) + "/" + base::twoDigits(agora.month) + "/" +
                             base::twoDigits(agora.year % 100) + " " + base::twoDigits(agora.hour) + ":" +
                             base::twoDigits(agora.minute) + ":" + base::twoDigits(agora.second);
  const std::string linha =
      "|" + nrIP + "|" + formulario + "|" + nmUsuario + "|" + quando + "|" + limpa(texto) + "|\r\n";

  // A command run beside the service writes to the same file: each line in
  // one piece. The mode is the usual one for a new file (less the umask).
  const base::DescritorUnico fd = base::arquivo::abreParaAcrescentar(caminho, 0666);
  // errno is read right after a failed open; otherwise the append's own error number is used, 0 on
  // success. The cleaned UTF-8 line is converted to the code page only here.
  const int erro = !fd ? errno : base::arquivo::acrescentaTudo(fd.get().fd(), base::utf8ToCodePage(linha));
  if (erro != 0) {
    throw EDatabaseError("Não foi possível gravar o log SQL " + caminho.string() + ": " + std::strerror(erro),
                         kCodigoUso);
  }
}

std::optional<base::DateTime> diaDoLogSQL(std::string_view nome, const std::string& nmMaquina) {
  const std::string inicio = nomeDoArquivo(nmMaquina) + "-";
  constexpr std::string_view kFim = ".log";
  // The length is checked first: for machine "PC1" a match is "PC1-", eight characters and ".log",
  // 16 in all. dataDosDigitos then judges whether those eight are a date.
  if (nome.size() != inicio.size() + 8 + kFim.size() || !nome.starts_with(inicio) || !nome.ends_with(kFim)) {
    return std::nullopt;
  }
  return base::dataDosDigitos(nome.substr(inicio.size(), 8));
}

base::ResultadoPoda podaLogSQL(const base::DateTime& hoje, int dias) noexcept {
  try {
    const std::string maquina = NomeComputador();
    return base::podaArquivosDiarios(
        pastaLogSQL(), [&maquina](std::string_view nome) { return diaDoLogSQL(nome, maquina); }, hoje, dias);
  } catch (...) {
    return {};
  }
}

}  // namespace norva::db
