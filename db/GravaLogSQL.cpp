#include "db/GravaLogSQL.h"

#include "base/CodePage.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "db/EDatabaseError.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace norva::db {
namespace {

namespace fs = std::filesystem;

std::string limpa(const std::string& texto) {
  return base::trim(base::replaceAll(base::replaceAll(texto, "\r\n", " "), "|", "\xC3\x9F"));
}

}  // namespace

void GravaLogSQL(const std::string& nmMaquina, const std::string& nrIP, const std::string& nmUsuario,
                 const std::string& texto) {
  const std::string formulario;  // a service shows no form
  const base::DateTime agora = base::now();
  const std::string dia = std::to_string(agora.year) + base::twoDigits(agora.month) + base::twoDigits(agora.day);
  const std::string arquivo = (nmMaquina.empty() ? std::string("MaqDesconhecida") : nmMaquina) + "-" + dia + ".log";

  const fs::path home = base::homeFolder();
  fs::path pasta = home / "Log" / "SQL";
  std::error_code ec;
  fs::create_directories(pasta, ec);
  if (!fs::is_directory(pasta, ec)) pasta = home;
  const fs::path caminho = pasta / arquivo;

  const std::string quando = base::twoDigits(agora.day) + "/" + base::twoDigits(agora.month) + "/" +
                             base::twoDigits(agora.year % 100) + " " + base::twoDigits(agora.hour) + ":" +
                             base::twoDigits(agora.minute) + ":" + base::twoDigits(agora.second);
  const std::string linha =
      "|" + nrIP + "|" + formulario + "|" + nmUsuario + "|" + quando + "|" + limpa(texto) + "|\r\n";

  std::ofstream out(caminho, std::ios::binary | std::ios::app);
  if (out) out << base::utf8ToCodePage(linha);
  if (out) out.close();
  if (!out) {
    throw EDatabaseError("Não foi possível gravar o log SQL " + caminho.string() + ": " + std::strerror(errno),
                         kCodigoUso);
  }
}

}  // namespace norva::db
