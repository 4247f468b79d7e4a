/*
 * Every exchange of the client goes through troca, which works on the shared EstadoApi. It refuses
 * requests while a wait lasts, turns a 429 or 503 into a wait that every client sharing the state
 * obeys, and on a 401 from the platform counts the failure and empties the token holder and
 * Config.ini. The ERP log is reached only through logErp_, which may be null.
 */
#include "api/ClientePlataforma.h"

#include <exception>

#include "api/Erros.h"
#include "api/Espera.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"

namespace norva::api {
namespace {

// A header's value as one short piece of a log line.
std::string umaLinha(std::string s) {
  // Control characters go and the value is cut to 64 bytes plus "...": a 100-byte Retry-After
  // prints as its first 64 bytes followed by "...".
  s = base::semControles(s);
  if (s.size() > 64) s = s.substr(0, 64) + "...";
  return s;
}

}  // namespace

ClientePlataforma::ClientePlataforma(EstadoApi& estado, erp::LogIntegracaoERP* logErp, ConfigCliente config)
    : estado_(estado), logErp_(logErp), config_(std::move(config)) {}

bool ClientePlataforma::existeLogIntegracao() {
  return logErp_ != nullptr && logErp_->ExisteTabelaERP("LOG_INTEGRACAO");
}

// Dereferences logErp_ without a check: call it only after existeLogIntegracao answered true.
void ClientePlataforma::gravaLogErp(const std::string& evento, const std::string& mensagem) {
  logErp_->GeraLogERP(estado_.empresa, "Dominio", evento, mensagem, erp::TStatusLogERP::slErro, estado_.empresa);
}

bool ClientePlataforma::EmEspera() const { return estado_.naoAntesDe && base::now() < *estado_.naoAntesDe; }

void ClientePlataforma::registraFalhaAutenticacao(const std::string& linha) {
  ++estado_.falhasAutenticacao;
  estado_.ultimaFalhaAutenticacao = linha;
}

void ClientePlataforma::esqueceToken() {
  const std::string recusado = estado_.token;
  estado_.token.clear();
  if (base::trim(recusado).empty()) return;
  estado_.tokenRecusado = recusado;
  try {
    // The file is cleared only while it still holds the refused token, so a newer token written
    // there in between is kept.
    if (settings::lerToken() == recusado) settings::gravaToken("");
  } catch (const std::exception& e) {
    // The holder is empty and the refused token is remembered: the next pass
    // asks for a new one all the same.
    erp::GeraLog(std::string("Erro ao apagar o Token recusado do Config.ini: ") + e.what());
  }
}

RespostaHttp ClientePlataforma::troca(const RequisicaoHttp& req, bool daPlataforma) {
  const std::string prefixo = req.metodo + " " + semUsuario(req.url) + ": ";
  if (EmEspera()) {
    // Only this client's first refusal asks for a log line; each later refusal for a wait carries
    // registrar false.
    const bool registrar = !recusaRegistrada_;
    recusaRegistrada_ = true;
    throw ErroEspera("not sent: the platform asked to wait until " + base::formatBrazilianDateTime(*estado_.naoAntesDe) +
                         " (" + estado_.linhaEspera + ")",
                     estado_.statusEspera, registrar);
  }
  try {
    return executa(req, config_.http);
  } catch (const ErroEspera&) {
    // ErroEspera is an ErroHttp with status 429 or 503: without this rethrow the handler below
    // would reset the wait from an empty Retry-After.
    throw;
  } catch (const ErroHttp& e) {
    if (e.status() == 429 || e.status() == 503) {
      const base::DateTime agora = base::now();
      // The pause is bounded to 1 s through 1 h; a Retry-After of "120" puts naoAntesDe 120000 ms
      // after now.
      const std::chrono::seconds espera = esperaPedida(e.retryAfter(), e.data(), base::unixSeconds(agora));
      estado_.naoAntesDe = base::DateTime::fromMillis(agora.toMillis() + espera.count() * 1000);
      estado_.linhaEspera = e.what();
      estado_.statusEspera = e.status();
      const std::string pedido =
          e.retryAfter().empty() ? std::string(" (no Retry-After)") : " (Retry-After: " + umaLinha(e.retryAfter()) + ")";
      throw ErroEspera(std::string(e.what()) + ": the platform asks to wait; nothing is sent to it before " +
                           base::formatBrazilianDateTime(*estado_.naoAntesDe) + pedido,
                       e.status());
    }
    // With daPlataforma false a 401 goes on as it is, the token kept and nothing counted.
    if (e.status() == 401 && daPlataforma) {
      registraFalhaAutenticacao(prefixo + e.what());
      esqueceToken();
    }
    throw;
  }
}

}  // namespace norva::api
