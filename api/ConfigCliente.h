#pragma once
// What the platform client works with. EstadoApi holds the values that live
// for the whole process (the token holder, the keys, the API address, the
// company code); the service object owns it and lends it to the client, which
// reads and replaces them. ConfigCliente holds the deployment's fixed values:
// the OAuth values of the token request, the trusted CAs and the time-outs.
#include <cstdint>
#include <optional>
#include <string>

#include "base/DateTime.h"

#include "api/Http.h"
#include "settings/ConfigServico.h"
#include "settings/ConfiguracaoProtegida.h"

namespace norva::api {

struct EstadoApi {
  std::string token;            // the access-token holder: empty until a token is loaded or obtained
  std::string chaveIntegracao;  // sent with the batch requests; replaced by GerarKeyIntegracao
  std::string chaveCliente;     // exchanged for the integration key; never changed
  std::string endereco;         // the API base address, without a closing "/"
  std::string empresa;          // the company code: key and company of the integration log rows
  // A token the platform answered 401 to: not taken back from Config.ini
  // even if the file could not be made to forget it.
  std::string tokenRecusado;

  // The platform asked to be left alone (429 or 503): no request of any kind
  // goes out before this time (of the Runtime clock), whichever client asks.
  // Not kept across a restart. The status line that asked, for the lines of
  // the requests refused meanwhile.
  std::optional<base::DateTime> naoAntesDe;
  std::string linhaEspera;
  int statusEspera = 0;

  // Authentication that did not work (a token request that brought no token,
  // a 401 from the platform): counted since start, with the last one's line,
  // so that a pass can tell whether it met one (monitoring).
  std::int64_t falhasAutenticacao = 0;
  std::string ultimaFalhaAutenticacao;

  // The values the service reads at start; the holder starts empty.
  static EstadoApi de(const settings::ConfiguracaoServico& config);
};

struct ConfigCliente {
  std::string tokenEndpoint;
  std::string clientId;
  std::string clientSecret;
  std::string audience;
  OpcoesHttp http;  // time-outs and the CA bundle

  static ConfigCliente de(const settings::ConfiguracaoProtegida& protegida, TemposLimite tempos = {});
};

// The time-outs of the exchanges from Config.ini, section Servico:
// Tempo_Conexao (seconds to connect, TLS handshake included; default 30) and
// Tempo_Requisicao (seconds for a whole exchange; default 120). An empty key
// keeps the default; anything but a whole number from 1 to 3600 raises
// SettingsError naming the key.
TemposLimite lerTemposLimite();

}  // namespace norva::api
