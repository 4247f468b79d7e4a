// The access token: whether the stored one is still usable, and obtaining a
// new one from the identity provider with the client-credentials grant.
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "api/ClientePlataforma.h"
#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/IniFile.h"
#include "base/Mascara.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"

namespace norva::api {
namespace {

std::string pastaComSeparador() {
  std::string pasta = base::homeFolder().string();
  if (pasta.empty() || pasta.back() != std::filesystem::path::preferred_separator) {
    pasta += std::filesystem::path::preferred_separator;
  }
  return pasta;
}

// Names of the deployment values the token request lacks, joined by ", ".
std::string faltandoParaToken(const ConfigCliente& c) {
  std::string nomes;
  for (const auto& n : settings::oauthFaltando(c.tokenEndpoint, c.clientId, c.clientSecret, c.audience)) {
    nomes += (nomes.empty() ? "" : ", ") + n;
  }
  return nomes;
}

// How long a stored token is used, in milliseconds, by its Validade_Token:
// its lifetime less a margin (a fifth of it, at most five minutes), so that a
// pass does not start on a token about to expire, and never past one day. An
// empty value (a provider that gave no lifetime, a file of an older version)
// leaves the day; one that cannot be read is not taken for a long life.
std::int64_t limiteUsoMs(const std::string& validade) {
  constexpr std::int64_t kDiaMs = 24LL * 60 * 60 * 1000;
  const std::string texto = base::trim(validade);
  if (texto.empty()) return kDiaMs;
  std::int64_t segundos = -1;
  const auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), segundos);
  if (ec != std::errc() || fim != texto.data() + texto.size() || segundos <= 0) return 0;
  const std::int64_t margem = std::min<std::int64_t>(5 * 60, segundos / 5);
  return std::min(kDiaMs, (segundos - margem) * 1000);
}

}  // namespace

bool ClientePlataforma::TokenValido() {
  const base::DateTime agora = base::now();
  const std::string data = base::trim(settings::lerDataToken());
  const base::DateTime obtido = data.empty() ? agora : settings::interpretaDataToken(data);
  const std::int64_t idadeMs = agora.toMillis() - obtido.toMillis();
  const std::string token = settings::lerToken();
  if (idadeMs >= limiteUsoMs(settings::lerValidadeToken())) return false;
  if (base::trim(token).empty()) return false;
  // Refused by the platform: Config.ini may still hold it when it could not
  // be written at the time.
  if (!estado_.tokenRecusado.empty() && token == estado_.tokenRecusado) return false;
  estado_.token = token;
  return true;
}

void ClientePlataforma::GeraToken() noexcept {
  erp::GeraLog("Caminho que salva o token: " + pastaComSeparador());
  bool obtido = false;
  try {
    if (const std::string faltam = faltandoParaToken(config_); !faltam.empty()) {
      throw ErroGeral("the token request needs the protected settings " + faltam);
    }
    RequisicaoHttp req;
    req.metodo = "POST";
    req.url = config_.tokenEndpoint;
    // The credentials travel in the body only (client_secret_post). No
    // Authorization header goes beside them, not even an empty Basic one: two
    // methods of client authentication in one request are refused by
    // standards-strict servers (RFC 6749, section 2.3).
    req.cabecalhos = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Connection", "Close"}};
    req.corpo = "grant_type=client_credentials&client_id=" + config_.clientId +
                "&client_secret=" + config_.clientSecret + "&audience=" + config_.audience;
    RespostaHttp resposta;
    try {
      resposta = troca(req, false);
    } catch (const ErroEspera& e) {
      if (e.registrar()) erp::GeraLog(std::string("Erro ao gerar o Token: ") + e.what());
      return;
    } catch (const ErroHttp& e) {
      // The provider's reason (RFC 6749, section 5.2) goes with the status
      // line: "400 Bad Request" alone does not tell the operator what to
      // mend. It names no secret by the standard; the client secret is masked
      // all the same, should a provider quote it.
      std::string motivo = motivoOAuth(e.corpo());
      if (!config_.clientSecret.empty()) {
        motivo = base::replaceAll(motivo, config_.clientSecret, base::mascaraSegredo(config_.clientSecret));
      }
      const std::string mensagem =
          std::string("Erro ao gerar o Token: ") + e.what() + (motivo.empty() ? "" : " (" + motivo + ")");
      registraFalhaAutenticacao(mensagem);
      if (existeLogIntegracao()) gravaLogErp("Gerando Token", mensagem);
      erp::GeraLog(mensagem);
      return;
    }
    erp::GeraLog("Gerou o Token");
    estado_.token.clear();
    const RespostaToken lido = leRespostaToken(textoPorCharset(resposta));
    // Stored as one line of Config.ini: a line break would let the answer
    // write lines of its own there (a forged Token, Data_Token or section).
    if (!base::IniFile::fitsOnOneLine(lido.accessToken)) {
      throw ErroGeral("the access_token of the token answer holds a line break; it is neither used nor stored");
    }
    estado_.token = lido.accessToken;
    obtido = true;
    settings::gravaDataToken(base::now());
    settings::gravaValidadeToken(lido.expiresIn ? std::to_string(*lido.expiresIn) : std::string());
    settings::gravaToken(estado_.token);
  } catch (const std::exception& e) {
    const std::string mensagem = std::string("Erro geral ao gerar o token: ") + e.what();
    if (!obtido) registraFalhaAutenticacao(mensagem);
    erp::GeraLog(mensagem);
  } catch (...) {
    if (!obtido) registraFalhaAutenticacao("Erro geral ao gerar o token: unknown error");
    erp::GeraLog("Erro geral ao gerar o token: unknown error");
  }
}

}  // namespace norva::api
