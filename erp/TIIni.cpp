#include "erp/TIIni.h"

#include "base/IniFile.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "erp/ErroERP.h"
#include "settings/AcessoCredenciais.h"

#include <charconv>

namespace norva::erp {

std::optional<std::filesystem::path> localizaTIIni() {
  const auto home = base::homeFolder();
  for (const auto& pasta : {home, home.parent_path()}) {
    auto p = pasta / "TI.ini";
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

ConfiguracaoBanco lerTIIni(const std::filesystem::path& arquivo) {
  // It holds the database password, and its servidor decides where the
  // password goes: a file someone else may read or change is not used.
  settings::arquivoProtegido(arquivo);
  const base::IniFile ini(arquivo);
  ConfiguracaoBanco c;
  c.arquivo = arquivo;
  c.versao = ini.readString("Banco", "versao");
  c.banco = ini.readString("Banco", "banco");
  c.servidor = ini.readString("Banco", "servidor");
  c.base = ini.readString("Banco", "base");
  c.usuario = ini.readString("Banco", "usuario");
  c.senha = ini.readString("Banco", "senha");
  return c;
}

db::TipoBanco RetornaDriverID(const std::string& banco, const std::string& /*versao*/) {
  const std::string b = base::asciiUpper(banco);
  if (b == "ORACLE") return db::TipoBanco::Oracle;
  if (b == "POSTGRES") return db::TipoBanco::PostgreSQL;
  // An empty kind is Firebird, as the settings files of the earlier service
  // leave it; any other text would have Firebird's statements sent to a
  // server of another kind.
  if (b == "FIREBIRD" || b.empty()) return db::TipoBanco::Firebird;
  throw ErroERP("TI.ini: banco '" + banco + "' is not a database kind of this service (FIREBIRD, ORACLE or POSTGRES)");
}

Servidor separaServidor(const std::string& servidor) {
  const auto dois = servidor.find(':');
  if (dois == std::string::npos) return {servidor, {}};
  return {servidor.substr(0, dois), servidor.substr(dois + 1)};
}

int portaOuPadrao(const std::string& porta, int padrao) {
  const std::string t = base::trim(porta);
  int v = 0;
  const auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || fim != t.data() + t.size()) return padrao;
  return v;
}

}  // namespace norva::erp
