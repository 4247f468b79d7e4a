#include "erp/TIIni.h"

#include "base/IniFile.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "erp/ErroERP.h"
#include "settings/AcessoCredenciais.h"

#include <charconv>
#include <initializer_list>
#include <string_view>
#include <utility>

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
  c.sslmode = ini.readString("Banco", "sslmode");
  c.sslrootcert = ini.readString("Banco", "sslrootcert");
  c.channel_binding = ini.readString("Banco", "channel_binding");
  c.wirecrypt = ini.readString("Banco", "wirecrypt");
  return c;
}

namespace {

// The value among `aceitos` that `valor` names, letter case aside, in the
// aceitos' own spelling; ErroERP naming the key otherwise.
std::string umDe(std::string_view chave, const std::string& valor, std::initializer_list<std::string_view> aceitos) {
  const std::string v = base::asciiUpper(base::trim(valor));
  std::string lista;
  for (std::string_view a : aceitos) {
    if (base::asciiUpper(a) == v) return std::string(a);
    lista += (lista.empty() ? "" : ", ") + std::string(a);
  }
  throw ErroERP("TI.ini: " + std::string(chave) + " '" + valor + "' is not one of " + lista);
}

}  // namespace

db::TTICanal canalDoTIIni(const ConfiguracaoBanco& c, db::TipoBanco tipo) {
  db::TTICanal canal;
  const std::pair<std::string_view, const std::string*> doPostgres[] = {
      {"sslmode", &c.sslmode}, {"sslrootcert", &c.sslrootcert}, {"channel_binding", &c.channel_binding}};
  for (const auto& [chave, valor] : doPostgres) {
    if (tipo != db::TipoBanco::PostgreSQL && !base::trim(*valor).empty()) {
      throw ErroERP("TI.ini: " + std::string(chave) + " applies to PostgreSQL only, not to banco '" + c.banco + "'");
    }
  }
  if (tipo != db::TipoBanco::Firebird && !base::trim(c.wirecrypt).empty()) {
    throw ErroERP("TI.ini: wirecrypt applies to Firebird only, not to banco '" + c.banco + "'");
  }
  if (!base::trim(c.sslmode).empty()) {
    canal.SSLMode = umDe("sslmode", c.sslmode, {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"});
  }
  if (const std::string raiz = base::trim(c.sslrootcert); !raiz.empty()) {
    std::filesystem::path p(raiz);
    if (!p.is_absolute()) p = base::homeFolder() / p;
    // One separator throughout on Windows, where "certs/ca.pem" may be written.
    canal.SSLRootCert = p.make_preferred().string();
  }
  if (!base::trim(c.channel_binding).empty()) {
    canal.ChannelBinding = umDe("channel_binding", c.channel_binding, {"disable", "prefer", "require"});
  }
  if (!base::trim(c.wirecrypt).empty()) {
    canal.WireCrypt = umDe("wirecrypt", c.wirecrypt, {"Required", "Enabled", "Disabled"});
  }
  return canal;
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
