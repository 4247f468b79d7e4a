/*
 * Reads the platform's batch status answer into a StatusLote and turns it into log text.
 * LeStatusLote parses the JSON and walks to the apiStatus of the first element of filesExpanded,
 * where comoTexto takes the code and the message. Every shape it cannot read becomes an ErroFluxo
 * whose message names the member and never quotes the answer.
 */
#include "flows/RespostaLote.h"

#include <nlohmann/json.hpp>

#include "base/TextHelpers.h"
#include "flows/Erros.h"

namespace norva::flows {
namespace {

using Json = nlohmann::json;

// A number is kept as its JSON text, so a code of 200 becomes "200". Booleans, null, arrays and
// objects are refused.
std::string comoTexto(const Json& objeto, const char* membro) {
  const auto it = objeto.find(membro);
  if (it == objeto.end()) {
    throw ErroFluxo(std::string("the batch status answer's \"apiStatus\" has no member \"") + membro + "\"");
  }
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  throw ErroFluxo(std::string("the member \"") + membro + "\" of the batch status answer's \"apiStatus\" is not text");
}

}  // namespace

std::string StatusLote::texto() const {
  // The code and the message are joined first, then converted and stripped of accents as one
  // string.
  return base::RemoverAcentos(base::ConverteUTF8("Codigo:" + codigo + " Mensagem: " + mensagem));
}

StatusLote LeStatusLote(std::string_view resposta) {
  Json j;
  try {
    j = Json::parse(resposta);
  } catch (const Json::parse_error& e) {
    // Only the byte offset is reported, so the answer's content stays out of the log.
    throw ErroFluxo("the batch status answer is not JSON (syntax error at byte " + std::to_string(e.byte) + ")");
  } catch (const Json::exception&) {
    // A number too large for a double, and the like: the library's message
    // would quote the answer.
    throw ErroFluxo("the batch status answer is not JSON the service can read (a value out of range)");
  }
  if (!j.is_object()) throw ErroFluxo("the batch status answer is not a JSON object");

  StatusLote s;
  const auto arquivos = j.find("filesExpanded");
  if (arquivos == j.end()) throw ErroFluxo("the batch status answer has no \"filesExpanded\"");
  if (!arquivos->is_array()) throw ErroFluxo("the batch status answer's \"filesExpanded\" is not an array");
  if (arquivos->empty()) throw ErroFluxo("the batch status answer's \"filesExpanded\" is empty");
  // Files after the first are never read, whatever their status.
  const Json& primeiro = arquivos->front();
  if (!primeiro.is_object()) throw ErroFluxo("the first element of the batch status answer's \"filesExpanded\" is not an object");
  const auto api = primeiro.find("apiStatus");
  if (api == primeiro.end() || !api->is_object()) {
    throw ErroFluxo("the batch status answer has no \"apiStatus\" object in its first file");
  }
  s.codigo = comoTexto(*api, "code");
  s.mensagem = comoTexto(*api, "message");
  return s;
}

}  // namespace norva::flows
