// The Firebird driver of the Windows build, until its client is driven
// through run-time loaded entry points: the library is looked for, so the
// message names what is missing, and the connection fails as a database
// error (the data module's connection error line), never as a crash.
#include "db/EDatabaseError.h"
#include "db/drivers/Biblioteca.h"
#include "db/drivers/Driver.h"

namespace norva::db::drivers {
namespace {

[[noreturn]] void semDriver(const char* banco, const char* biblioteca) {
  std::string motivo;
  if (!carregaBiblioteca(biblioteca, motivo)) {
    throw EDatabaseError(std::string("Biblioteca cliente do ") + banco + " não encontrada: " + biblioteca + " (" +
                             motivo + ").",
                         kCodigoBiblioteca);
  }
  throw EDatabaseError(std::string("Esta versão para Windows ainda não conecta ao ") + banco + ".",
                       kCodigoBiblioteca);
}

}  // namespace

std::unique_ptr<Conexao> conectaFB(const Parametros&) { semDriver("Firebird", "fbclient.dll"); }

}  // namespace norva::db::drivers
