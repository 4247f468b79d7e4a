/*
 * Resolves the seven protected values, each from the first of three sources that has it.
 * lerConfiguracaoProtegida decides once, in a Fonte, which sources are usable. An empty
 * CREDENTIALS_DIRECTORY counts as unset. credenciais.ini is used only when arquivoProtegido
 * accepts it: a missing file simply drops out, and an exposed one throws before any value is
 * looked up.
 */
#include "settings/ConfiguracaoProtegida.h"

#include "base/IniFile.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "settings/AcessoCredenciais.h"
#include "settings/ConfigServico.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace norva::settings {
namespace {

struct Fonte {
  std::filesystem::path pastaCredenciais;  // $CREDENTIALS_DIRECTORY, may be empty
  std::filesystem::path arquivo;           // home/credenciais.ini when usable
};

// achou tells a missing file from an empty one. An existing empty file yields "" and still ends
// the lookup.
std::string lerArquivoCredencial(const std::filesystem::path& p, bool& achou) {
  std::ifstream in(p, std::ios::binary);
  achou = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  // A credential file holds the value alone; a final line end is not part of it.
  std::string v = s.str();
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

std::string valor(const Fonte& f, std::string_view nome) {
  if (!f.pastaCredenciais.empty()) {
    bool achou = false;
    std::string v = lerArquivoCredencial(f.pastaCredenciais / std::string(nome), achou);
    if (achou) return v;
  }
  // "client_id" gives NORVA_CLIENT_ID. A variable that is set but empty returns "" and hides
  // credenciais.ini.
  const std::string env = "NORVA_" + base::asciiUpper(nome);
  if (const char* v = std::getenv(env.c_str())) return v;
  // Each value opens the file anew, in section Credenciais.
  if (!f.arquivo.empty()) return base::IniFile(f.arquivo).readString("Credenciais", nome);
  return {};
}

}  // namespace

std::vector<std::string> oauthFaltando(std::string_view tokenEndpoint, std::string_view clientId,
                                       std::string_view clientSecret, std::string_view audience) {
  std::vector<std::string> faltam;
  // Whitespace-only values count as missing.
  if (base::trim(tokenEndpoint).empty()) faltam.emplace_back("token_endpoint");
  if (base::trim(clientId).empty()) faltam.emplace_back("client_id");
  if (base::trim(clientSecret).empty()) faltam.emplace_back("client_secret");
  if (base::trim(audience).empty()) faltam.emplace_back("audience");
  return faltam;
}

std::vector<std::string> ConfiguracaoProtegida::faltandoParaToken() const {
  return oauthFaltando(tokenEndpoint, clientId, clientSecret, audience);
}

ConfiguracaoProtegida lerConfiguracaoProtegida() {
  Fonte f;
  if (const char* d = std::getenv("CREDENTIALS_DIRECTORY"); d != nullptr && *d != '\0') f.pastaCredenciais = d;
  const auto arquivo = base::homeFolder() / "credenciais.ini";
  if (arquivoProtegido(arquivo)) f.arquivo = arquivo;
  ConfiguracaoProtegida c;
  c.tokenEndpoint = valor(f, "token_endpoint");
  c.clientId = valor(f, "client_id");
  c.clientSecret = valor(f, "client_secret");
  c.audience = valor(f, "audience");
  c.epwKey = valor(f, "epw_key");
  c.caBundle = valor(f, "ca_bundle");
  c.painelToken = valor(f, "painel_token");
  return c;
}

}  // namespace norva::settings
