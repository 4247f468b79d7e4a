#pragma once
// TI.ini, section Banco: the ERP's database settings. Read at every pass,
// never written. It is looked for in the home folder, then in its parent (an
// ERP installation keeps one TI.ini for its tools, one folder up).
#include <filesystem>
#include <optional>
#include <string>

#include "db/TIDatabase.h"
#include "db/translate/TipoBanco.h"

namespace norva::erp {

struct ConfiguracaoBanco {
  std::filesystem::path arquivo;  // the TI.ini that was read
  std::string versao;
  std::string banco;
  std::string servidor;
  std::string base;
  std::string usuario;
  std::string senha;  // as stored: plain or "epw:..."
  // Optional: the link's protection (see canalDoTIIni).
  std::string sslmode;          // PostgreSQL
  std::string sslrootcert;      // PostgreSQL
  std::string channel_binding;  // PostgreSQL
  std::string wirecrypt;        // Firebird
};

// The TI.ini to use, or nullopt when neither folder has one.
std::optional<std::filesystem::path> localizaTIIni();

// Reads the keys in their order; a missing key reads as empty. Raises
// settings::SettingsError, before reading anything, when someone besides the
// service's account may read or change the file (settings/AcessoCredenciais.h).
ConfiguracaoBanco lerTIIni(const std::filesystem::path& arquivo);

// The database kind of the banco text: ORACLE, POSTGRES or FIREBIRD (letter
// case of a to z ignored); the version does not matter. Any other text, an
// empty one included, raises ErroERP naming it: taken for Firebird, it would
// send Firebird's statements to whatever server answers.
db::TipoBanco RetornaDriverID(const std::string& banco, const std::string& versao);

// The link's protection TI.ini asks for the kind: sslmode (disable, allow,
// prefer, require, verify-ca, verify-full), sslrootcert (a PEM file of CAs; a
// relative path is taken from the home folder) and channel_binding (disable,
// prefer, require) for PostgreSQL; wirecrypt (Required, Enabled, Disabled)
// for Firebird. Letter case aside. Unset keys leave the client library's
// defaults. Raises ErroERP naming the key for any other value, and for a key
// of another kind than banco's (a protection asked for and not given would
// go unnoticed).
db::TTICanal canalDoTIIni(const ConfiguracaoBanco& c, db::TipoBanco tipo);

// Host and port text of `servidor` ("host" or "host:port").
struct Servidor {
  std::string host;
  std::string porta;
};
Servidor separaServidor(const std::string& servidor);

// The port text as a number, or `padrao` when it is empty or not a number.
int portaOuPadrao(const std::string& porta, int padrao);

}  // namespace norva::erp
