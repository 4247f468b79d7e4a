#pragma once
// The accounting platform's API client: the access token, the integration key,
// and the upload and status query of batches. It works on the process's
// EstadoApi (owned by the service object) and logs to the operation log and,
// when the ERP has the table, to LOG_INTEGRACAO.
#include <string>

#include "api/ArquivoEnvio.h"
#include "api/ConfigCliente.h"
#include "erp/LogIntegracao.h"

namespace norva::api {

class ClientePlataforma {
 public:
  // `logErp` may be null when no ERP connection is at hand: the integration
  // log table then counts as missing.
  ClientePlataforma(EstadoApi& estado, erp::LogIntegracaoERP* logErp, ConfigCliente config);

  // Whether the token stored in Config.ini is still usable: not blank, not one
  // the platform refused, and younger than its lifetime (Validade_Token, the
  // identity provider's expires_in) less a margin, and than one day; when it
  // is, the holder takes it. Raises SettingsError when Data_Token is not a
  // date and time.
  bool TokenValido();

  // Requests a new token and, on success, puts it into the holder and stores
  // it with its time stamp and lifetime in Config.ini. Every error is logged
  // (an error status with the provider's OAuth reason, always to the file)
  // and swallowed.
  void GeraToken() noexcept;

  // Presents the client key to the activation information endpoint. An error
  // status is logged here; any other failure raises.
  void ConfirmarCliente();

  // Exchanges the client key for a new integration key, kept in the state and
  // in Config.ini. An error status is logged here; any other failure raises.
  void GerarKeyIntegracao();

  // Uploads one XML document as a batch and answers the batch id, or the empty
  // text when it was not sent (no token or key), the platform answered an
  // error status, or it refused the document (both logged). Other failures
  // raise after the upload file is deleted.
  std::string EnviarXMLNotas(const std::string& psXML, const std::string& psNomeArq);

  // The status answer of the batch `sID` as text (see textoPorBom), or the
  // empty text when nothing was asked (no token or key) or the platform
  // answered an error status (logged). Other failures raise.
  std::string ConsultaXML(const std::string& sID);

  // The upload exchange alone, for senders that write their own file: posts
  // `arquivo` with the holder's token and the integration key as they are, and
  // answers the reply body as text. Raises ErroHttp on an error status, its
  // motivo() ready for a log line (the secrets held masked, cut to
  // kTamanhoMotivo), and ErroGeral on any other failure; logs nothing.
  std::string EnviaLote(const ArquivoEnvio& arquivo);

  // Whether the platform asked to be left alone (a 429 or 503) and the time
  // it asked for is not over: every request is refused before it is sent,
  // with ErroEspera. A walk over rows ends when it meets this rather than
  // going on row by row (no row is wrong; the platform is busy).
  bool EmEspera() const;

 private:
  bool existeLogIntegracao();
  void gravaLogErp(const std::string& evento, const std::string& mensagem);

  // Every exchange goes through here: refused with ErroEspera while the
  // platform asked to wait; a 429 or 503 sets that wait (ErroEspera); a 401
  // of the platform's (`daPlataforma`) forgets the token before the ErroHttp
  // goes on.
  RespostaHttp troca(const RequisicaoHttp& req, bool daPlataforma = true);
  void esqueceToken();
  void registraFalhaAutenticacao(const std::string& linha);

  EstadoApi& estado_;
  erp::LogIntegracaoERP* logErp_;
  ConfigCliente config_;
  bool recusaRegistrada_ = false;  // this client refused a request for a wait and said so
};

// A batch id as one path segment: letters, digits and "-._~" stay, every other
// byte is percent-encoded, so an id can only ever name a batch.
std::string segmentoUrl(std::string_view id);

}  // namespace norva::api
