// The integration key: the client key is presented to the activation
// endpoints, and the enable endpoint answers the key the batch requests send.
#include "api/ClientePlataforma.h"
#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/IniFile.h"
#include "base/Mascara.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"

namespace norva::api {

void ClientePlataforma::ConfirmarCliente() {
  erp::GeraLog("chaves para confirmar o cliente: token=" + base::mascaraSegredo(estado_.token) +
               " x_integration_key = " + base::mascaraSegredo(estado_.chaveCliente));
  if (base::trim(estado_.token).empty() || base::trim(estado_.chaveCliente).empty()) return;

  RequisicaoHttp req;
  req.url = estado_.endereco + "/integration/v1/activation/info";
  req.cabecalhos = {{"Authorization", "Bearer " + estado_.token}, {"x-integration-key", estado_.chaveCliente}};
  try {
    troca(req);
  } catch (const ErroEspera& e) {
    // The platform's pause is no error of the client: the file line only.
    if (e.registrar()) erp::GeraLog(std::string("Erro ao confirmar o Cliente: ") + e.what());
    return;
  } catch (const ErroHttp& e) {
    if (existeLogIntegracao()) {
      const std::string mensagem = std::string("Erro ao confirmar o Cliente: ") + e.what();
      gravaLogErp("Confirmacao do Cliente", mensagem);
      erp::GeraLog(mensagem);
    }
    return;
  }
  erp::GeraLog("Cliente Confirmado.");
}

void ClientePlataforma::GerarKeyIntegracao() {
  erp::GeraLog("gerarkeyintegracao token=" + base::mascaraSegredo(estado_.token) +
               " x_integration_key=" + base::mascaraSegredo(estado_.chaveCliente));
  if (base::trim(estado_.token).empty() || base::trim(estado_.chaveCliente).empty()) return;

  RequisicaoHttp req;
  req.metodo = "POST";
  req.url = estado_.endereco + "/integration/v1/activation/enable";
  req.cabecalhos = {{"Authorization", "Bearer " + estado_.token}, {"x-integration-key", estado_.chaveCliente}};
  RespostaHttp resposta;
  try {
    resposta = troca(req);
  } catch (const ErroEspera& e) {
    if (e.registrar()) erp::GeraLog(std::string("Erro ao gerar a x-integration-key: ") + e.what());
    return;
  } catch (const ErroHttp& e) {
    const std::string mensagem = std::string("Erro ao gerar a x-integration-key: ") + e.what();
    if (existeLogIntegracao()) gravaLogErp("Gerando x-integration-key", mensagem);
    erp::GeraLog(mensagem);
    return;
  }
  erp::GeraLog("Gerando x-integration-key.");
  const std::string chave = leIntegrationKey(textoPorCharset(resposta));
  // Stored as one line of Config.ini: a line break would let the answer write
  // lines of its own there (a forged Token, Data_Token or section).
  if (!base::IniFile::fitsOnOneLine(chave)) {
    throw ErroGeral("the integrationKey of the enable answer holds a line break; it is neither used nor stored");
  }
  estado_.chaveIntegracao = chave;
  settings::gravaChaveIntegracao(chave);
}

}  // namespace norva::api
