// The access token: whether the stored one is still usable, and obtaining a
// new one from the identity provider with the client-credentials grant.
#include "api/ClientePlataforma.h"
#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/IniFile.h"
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

}  // namespace

bool ClientePlataforma::TokenValido() {
  const base::DateTime agora = base::now();
  const std::string data = base::trim(settings::lerDataToken());
  const base::DateTime obtido = data.empty() ? agora : settings::interpretaDataToken(data);
  const double idade = base::daysBetween(obtido, agora);
  const std::string token = settings::lerToken();
  if (idade >= 1.0) return false;
  if (base::trim(token).empty()) return false;
  estado_.token = token;
  return true;
}

void ClientePlataforma::GeraToken() noexcept {
  erp::GeraLog("Caminho que salva o token: " + pastaComSeparador());
  try {
    if (const std::string faltam = faltandoParaToken(config_); !faltam.empty()) {
      throw ErroGeral("the token request needs the protected settings " + faltam);
    }
    RequisicaoHttp req;
    req.metodo = "POST";
    req.url = config_.tokenEndpoint;
    // The credentials travel in the body only; the Basic scheme carries an
    // empty user and password (the Base64 form of ":").
    req.cabecalhos = {{"Content-Type", "application/x-www-form-urlencoded"},
                      {"Connection", "Close"},
                      {"Authorization", "Basic Og=="}};
    req.corpo = "grant_type=client_credentials&client_id=" + config_.clientId +
                "&client_secret=" + config_.clientSecret + "&audience=" + config_.audience;
    RespostaHttp resposta;
    try {
      resposta = executa(req, config_.http);
    } catch (const ErroHttp& e) {
      if (existeLogIntegracao()) {
        const std::string mensagem = std::string("Erro ao gerar o Token: ") + e.what();
        gravaLogErp("Gerando Token", mensagem);
        erp::GeraLog(mensagem);
      }
      return;
    }
    erp::GeraLog("Gerou o Token");
    estado_.token.clear();
    const std::string token = leAccessToken(textoPorCharset(resposta));
    // Stored as one line of Config.ini: a line break would let the answer
    // write lines of its own there (a forged Token, Data_Token or section).
    if (!base::IniFile::fitsOnOneLine(token)) {
      throw ErroGeral("the access_token of the token answer holds a line break; it is neither used nor stored");
    }
    estado_.token = token;
    settings::gravaDataToken(base::now());
    settings::gravaToken(estado_.token);
  } catch (const std::exception& e) {
    erp::GeraLog(std::string("Erro geral ao gerar o token: ") + e.what());
  } catch (...) {
    erp::GeraLog("Erro geral ao gerar o token: unknown error");
  }
}

}  // namespace norva::api
