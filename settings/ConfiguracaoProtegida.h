#pragma once
// Protected deployment settings: the OAuth values of the token request, the
// key of "epw:" passwords in TI.ini, and an optional CA bundle for the
// platform's certificates. They never go into Config.ini and never into a log.
//
// Each value is looked up, in this order:
//   1. systemd's credentials folder: the file $CREDENTIALS_DIRECTORY/<name>;
//   2. the environment variable NORVA_<NAME> (upper case);
//   3. the file credenciais.ini in the home folder, section [Credenciais],
//      key <name> — refused unless only its owner may read or change it (settings/AcessoCredenciais.h).
// Names: token_endpoint, client_id, client_secret, audience, epw_key, ca_bundle,
// painel_token.
#include <string>
#include <string_view>
#include <vector>

namespace norva::settings {

struct ConfiguracaoProtegida {
  std::string tokenEndpoint;  // the identity provider's OAuth token endpoint
  std::string clientId;       // OAuth client identifier
  std::string clientSecret;   // OAuth client secret
  std::string audience;       // OAuth audience
  std::string epwKey;         // the 8-character key of "epw:" passwords
  std::string caBundle;       // optional: PEM file of the CAs to trust for the platform
  // optional: the bearer token the status page of `run` asks for when it
  // listens on an address other than the loopback one
  std::string painelToken;

  // Names of the values the token request needs that are missing.
  std::vector<std::string> faltandoParaToken() const;
};

// The names of the blank ones among the four OAuth values of the token
// request (token_endpoint, client_id, client_secret, audience), in that order.
std::vector<std::string> oauthFaltando(std::string_view tokenEndpoint, std::string_view clientId,
                                       std::string_view clientSecret, std::string_view audience);

// Raises SettingsError when the credentials file exists but group or others
// may access it, or cannot be read.
ConfiguracaoProtegida lerConfiguracaoProtegida();

}  // namespace norva::settings
