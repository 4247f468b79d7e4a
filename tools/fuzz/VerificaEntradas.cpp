#include "tools/fuzz/VerificaEntradas.h"

#include <exception>
#include <vector>

#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/TextHelpers.h"
#include "flows/Baixas.h"
#include "flows/Erros.h"
#include "flows/RespostaLote.h"
#include "tools/platform-sandbox/SandboxSettlement.h"

namespace norva::fuzz {
namespace {

// The error must be of the reader's layer. (That no error quotes the answer
// is held by the readers' unit tests with a planted token: a fuzzed input can
// be a piece of an error's own fixed text.)
template <typename F>
std::optional<std::string> lendo(const char* leitor, F le) {
  try {
    le();
  } catch (const api::ErroApi&) {
  } catch (const flows::ErroFluxo&) {
  } catch (const std::exception& e) {
    return std::string(leitor) + ": raised an error of another kind: " + e.what();
  } catch (...) {
    return std::string(leitor) + ": raised something that is not an exception";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> verificaRespostas(std::string_view bytes) {
  const std::string texto = api::textoPorBom(bytes);
  if (auto e = lendo("token answer", [&] { api::leAccessToken(texto); })) return e;
  if (auto e = lendo("enable answer", [&] { api::leIntegrationKey(texto); })) return e;
  if (auto e = lendo("upload answer", [&] { api::leRespostaEnvio(texto); })) return e;
  if (auto e = lendo("batch status answer", [&] {
        const flows::StatusLote s = flows::LeStatusLote(texto);
        (void)s.texto();
      })) {
    return e;
  }
  return std::nullopt;
}

std::optional<std::string> verificaBaixas(std::string_view bytes) {
  std::vector<std::string> campos(5);
  std::size_t i = 0;
  for (char c : bytes) {
    if (c == '\n') {
      if (++i == campos.size()) break;
      continue;
    }
    // Control characters other than tab and carriage return are left out:
    // XML cannot carry them at all, escaped or not, and the builder passes
    // them on as they come (a known limit, not checked here).
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') continue;
    campos[i] += c;
  }
  flows::ParcelaBaixa p;
  p.serie = campos[0];
  p.numero = campos[1];
  p.titulo = campos[2];
  p.cnpjParceiro = campos[3];
  p.valor = static_cast<double>(bytes.size()) / 7.0;
  for (const auto tipo : {flows::TipoBaixa::Receber, flows::TipoBaixa::Pagar}) {
    const std::string documento = flows::Baixas(base::LimpaCpfCnpj(campos[4]), tipo, "3", p);
    const auto parecer = sandbox::checkSettlementDocument(documento);
    if (!parecer) return "the document is not read as a settlement document: " + documento;
    if (!parecer->empty()) return *parecer + " in " + documento;
  }
  return std::nullopt;
}

}  // namespace norva::fuzz
