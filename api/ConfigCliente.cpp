/*
 * Builds the process state and the client's fixed values from the settings, and reads the two
 * exchange time-outs from the [Servico] section of Config.ini.
 */
#include "api/ConfigCliente.h"

#include <charconv>

#include "base/Texto.h"

namespace norva::api {
namespace {

std::chrono::milliseconds segundos(const base::IniFile& ini, std::string_view chave, std::chrono::milliseconds padrao) {
  const std::string texto = base::trim(ini.readString(settings::kSecaoServico, chave));
  if (texto.empty()) return padrao;
  int valor = 0;
  const auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // Whole seconds only: "30" after trimming gives 30 s; "30s", "+5", "0" and "4000" all raise. The
  // result is returned in milliseconds.
  if (ec != std::errc() || fim != texto.data() + texto.size() || valor < 1 || valor > 3600) {
    throw settings::SettingsError(ini.path().string() + ": [Servico] " + std::string(chave) +
                                 " must be a whole number of seconds from 1 to 3600: '" + texto + "'");
  }
  return std::chrono::seconds(valor);
}

}  // namespace

EstadoApi EstadoApi::de(const settings::ConfiguracaoServico& config) {
  // The token, the refused token, the wait and the failure count start empty or zero.
  EstadoApi e;
  e.chaveIntegracao = config.chaveIntegracao;
  e.chaveCliente = config.chaveCliente;
  e.endereco = config.endereco;
  e.empresa = config.empresa;
  return e;
}

ConfigCliente ConfigCliente::de(const settings::ConfiguracaoProtegida& protegida, TemposLimite tempos) {
  ConfigCliente c;
  c.tokenEndpoint = protegida.tokenEndpoint;
  c.clientId = protegida.clientId;
  c.clientSecret = protegida.clientSecret;
  c.audience = protegida.audience;
  c.http.caBundle = protegida.caBundle;
  c.http.tempos = tempos;
  return c;
}

TemposLimite lerTemposLimite() {
  const auto ini = settings::configIni();
  TemposLimite t;
  // An empty key keeps the default already in t.
  t.conexao = segundos(ini, "Tempo_Conexao", t.conexao);
  t.total = segundos(ini, "Tempo_Requisicao", t.total);
  return t;
}

}  // namespace norva::api
