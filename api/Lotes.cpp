// Batches: the upload of one document and the status query of a batch.
#include "api/ClientePlataforma.h"
#include "api/Erros.h"
#include "api/Multipart.h"
#include "api/Respostas.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"

namespace norva::api {

// Percent-encodes every byte outside the unreserved set (letters, digits, "-._~"), so an id
// holding "/", "?" or "#" stays one path segment: "a/b c" becomes "a%2Fb%20c". Each byte of a
// multibyte UTF-8 character is encoded on its own. An empty id gives the empty text, leaving the
// URL ending in "/batches/".
std::string segmentoUrl(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    const bool livre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (livre) {
      out += ch;
    } else {
      out += '%';
      // The high nibble, then the low one, in upper-case hex: 0x2F gives "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Builds the multipart body from the file's name and bytes, POSTs it, and returns the body decoded
// by the charset its Content-Type declares. An HTTP error is raised again with the same status,
// body and retry data, and only its reason masked.
std::string ClientePlataforma::EnviaLote(const ArquivoEnvio& arquivo) {
  const CorpoMultipart corpo = montaCorpoEnvio(arquivo.nome(), arquivo.le());
  RequisicaoHttp req;
  req.metodo = "POST";
  req.url = estado_.endereco + "/invoice/v3/batches";
  req.cabecalhos = {{"Authorization", "Bearer " + estado_.token},
                    {"Accept", "application/json"},
                    {"Content-Type", corpo.contentType()},
                    {"x-integration-key", estado_.chaveIntegracao}};
  req.corpo = corpo.corpo;
  try {
    return textoPorCharset(troca(req));
  } catch (const ErroEspera&) {
    throw;  // a wait carries no reason of this document
  } catch (const ErroHttp& e) {
    // The reason goes into the senders' log lines: whatever the platform
    // echoed of what this client holds is masked there first.
    throw ErroHttp(e.what(), e.status(), e.corpo(), e.retryAfter(), e.data(),
                   motivoParaLog(e.motivo(), {estado_.token, estado_.chaveIntegracao, estado_.chaveCliente,
                                              config_.clientSecret}));
  }
}

// Returns the batch id, or the empty text when nothing was accepted: no token or integration key
// (nothing is sent and nothing logged), a wait, an HTTP error, or a blank id.
std::string ClientePlataforma::EnviarXMLNotas(const std::string& psXML, const std::string& psNomeArq) {
  // Trimmed, so a token made only of blanks counts as missing.
  if (base::trim(estado_.token).empty() || base::trim(estado_.chaveIntegracao).empty()) return {};

  const ArquivoEnvio arquivo(psXML, psNomeArq);  // deleted on every way out
  std::string texto;
  try {
    texto = EnviaLote(arquivo);
  } catch (const ErroEspera& e) {
    // Not an error of this document: one file line, no row, and the walk
    // that called ends on EmEspera().
    if (e.registrar()) erp::GeraLog(std::string("Erro ao Enviar XML: ") + e.what());
    return {};
  } catch (const ErroHttp& e) {
    // Without the integration log neither the ERP row nor the file line is written, so an HTTP
    // error passes silently.
    if (existeLogIntegracao()) {
      const std::string mensagem = std::string("Erro ao Enviar XML: ") + e.what();
      gravaLogErp("Envio de XML", mensagem);
      erp::GeraLog(mensagem);
    }
    return {};
  }
  // Outside the try, so whatever leRespostaEnvio raises on an unreadable answer reaches the
  // caller.
  const RespostaEnvio resposta = leRespostaEnvio(texto);
  // The id goes back as received, blanks around it included.
  if (resposta.aceita()) return resposta.id;
  if (existeLogIntegracao()) {
    const std::string mensagem = "Erro ao enviar XML: " + psNomeArq + " - Erro: " + resposta.mensagem;
    gravaLogErp("Envio de XML", mensagem);
    erp::GeraLog(mensagem);
  }
  return {};
}

// Returns the batch's status body as text, or the empty text when there is no token or integration
// key, or on a wait or an HTTP error. The body is decoded by its byte-order mark, not by its
// Content-Type as in the upload.
std::string ClientePlataforma::ConsultaXML(const std::string& sID) {
  if (base::trim(estado_.token).empty() || base::trim(estado_.chaveIntegracao).empty()) return {};

  RequisicaoHttp req;
  // The id is encoded so it cannot add segments or a query to the path.
  req.url = estado_.endereco + "/invoice/v3/batches/" + segmentoUrl(sID);
  req.cabecalhos = {{"Authorization", "Bearer " + estado_.token}, {"x-integration-key", estado_.chaveIntegracao}};
  try {
    return textoPorBom(troca(req).corpo);
  } catch (const ErroEspera& e) {
    if (e.registrar()) erp::GeraLog(std::string("Erro ao confirmar recebimento do XML: ") + e.what());
    return {};
  } catch (const ErroHttp& e) {
    const std::string mensagem = std::string("Erro ao confirmar recebimento do XML: ") + e.what();
    // Unlike the upload, the file line is written even without the integration log.
    if (existeLogIntegracao()) gravaLogErp("Confirmacao de recebimento do XML", mensagem);
    erp::GeraLog(mensagem);
    return {};
  }
}

}  // namespace norva::api
