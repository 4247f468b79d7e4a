/*
 * Turns the process's monitoring record into the text of estado.json and reads that text back for
 * the health command. TextoEstado writes the last tick, one object per pass plus the summed
 * counts, and passes each error line through ocultaSegredos first. LeEstado reads only the fields
 * the health command uses. Its key names have to match the ones TextoEstado writes, and
 * poeContagem and leContagem share the six count keys. Any error or authentication text goes
 * through ocultaSegredos before it is written.
 */
#include "service/publicacao/EstadoJson.h"

#include "base/Mascara.h"
#include "base/Runtime.h"
#include "erp/LogOperacao.h"
#include "flows/TabelasERP.h"
#include "service/publicacao/TempoUnix.h"

#include <nlohmann/json.hpp>

namespace norva::service {
namespace {

using Json = nlohmann::ordered_json;

// Writes the same six keys for each pass and for the tick's total, so leContagem can read either
// one.
void poeContagem(Json& j, const flows::ContagemFluxo& c) {
  j["documents_sent"] = c.documentosEnviados;
  j["documents_confirmed"] = c.documentosConfirmados;
  j["documents_rejected"] = c.documentosRejeitados;
  j["settlements_sent"] = c.baixasEnviadas;
  j["settlements_confirmed"] = c.baixasConfirmadas;
  j["settlements_rejected"] = c.baixasRejeitadas;
}

// at() throws Json::exception on a missing key and get() throws on a wrong type; LeEstado catches
// both and answers nullopt.
flows::ContagemFluxo leContagem(const Json& j) {
  flows::ContagemFluxo c;
  c.documentosEnviados = j.at("documents_sent").get<std::int64_t>();
  c.documentosConfirmados = j.at("documents_confirmed").get<std::int64_t>();
  c.documentosRejeitados = j.at("documents_rejected").get<std::int64_t>();
  c.baixasEnviadas = j.at("settlements_sent").get<std::int64_t>();
  c.baixasConfirmadas = j.at("settlements_confirmed").get<std::int64_t>();
  c.baixasRejeitadas = j.at("settlements_rejected").get<std::int64_t>();
  return c;
}

}  // namespace

// The error lines come from the operation log's texts, which never hold a
// secret; this is the second lock on that door.
std::string ocultaSegredos(const EstadoProcesso& e, std::string texto) {
  // An empty secret is skipped because it would be found at every position of the text.
  for (const std::string* s : {&e.api.token, &e.api.chaveIntegracao, &e.api.chaveCliente, &e.cliente.clientSecret}) {
    if (s->empty()) continue;
    const std::string mascara = base::mascaraSegredo(*s);
    // The search resumes just past the mask it inserted, so the mask itself is never searched or
    // replaced again.
    for (std::size_t i = texto.find(*s); i != std::string::npos; i = texto.find(*s, i + mascara.size())) {
      texto.replace(i, s->size(), mascara);
    }
  }
  return texto;
}

std::filesystem::path caminhoEstado() { return base::homeFolder() / "Logs" / "estado.json"; }

std::string TextoEstado(const EstadoProcesso& estado) {
  // Everything written comes from ultimoTick; the totals since start go to the metrics file
  // instead.
  const RegistroTick& t = estado.monitoramento.ultimoTick;
  Json j;
  j["company"] = estado.api.empresa;
  j["cycle"] = t.ciclo;
  j["started"] = textoIso(t.inicio);
  j["ended"] = textoIso(t.fim);
  j["started_unix"] = segundosUnix(t.inicio);
  j["ended_unix"] = segundosUnix(t.fim);
  // The duration is worked out in milliseconds: a start at 1000 ms and an end at 3500 ms give 2.5
  // seconds.
  j["duration_seconds"] = static_cast<double>(t.fim.toMillis() - t.inicio.toMillis()) / 1000.0;
  j["interval_ms"] = static_cast<std::int64_t>(t.intervalo.count());
  // soma adds up the passes' counts, so the "tick" object always equals the sum of the "passes"
  // entries.
  flows::ContagemFluxo soma;
  Json passos = Json::array();
  for (const ResultadoPasso& p : t.passos) {
    Json jp;
    jp["type"] = p.tipo;
    jp["label"] = flows::RotuloTipo(p.tipo);
    jp["outcome"] = p.falhou ? "failed" : "ok";
    // When the pass did not fail, "error" is null rather than an empty string.
    jp["error"] = p.falhou ? Json(ocultaSegredos(estado, p.erro)) : Json(nullptr);
    poeContagem(jp, p.contagem);
    // "pending" is null when the walk did not reach its end and the count is unknown.
    jp["pending"] = p.pendentes ? Json(*p.pendentes) : Json(nullptr);
    jp["auth_error"] = p.falhaAutenticacao.empty() ? Json(nullptr) : Json(ocultaSegredos(estado, p.falhaAutenticacao));
    passos.push_back(std::move(jp));
    soma += p.contagem;
  }
  j["passes"] = std::move(passos);
  Json total;
  poeContagem(total, soma);
  j["tick"] = std::move(total);
  // The operation log the tick could not write, as stderr said it.
  const std::string falhaLog = erp::falhaDoLog();
  j["log_error"] = falhaLog.empty() ? Json(nullptr) : Json(falhaLog);
  // The output uses two-space indentation and keeps non-ASCII text as UTF-8, since ensure_ascii is
  // false; invalid bytes are replaced instead of throwing.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A missing key, a wrong type or text that is not JSON raises Json::exception, and the catch below
// turns it into nullopt.
std::optional<EstadoLido> LeEstado(const std::string& texto) {
  try {
    const Json j = Json::parse(texto);
    EstadoLido e;
    e.fimUnix = j.at("ended_unix").get<double>();
    e.intervaloMs = j.at("interval_ms").get<std::int64_t>();
    for (const Json& p : j.at("passes")) {
      EstadoLido::Passo passo;
      passo.tipo = p.at("type").get<std::string>();
      // Any outcome other than "ok" counts as failed, so an unknown value is never read as
      // success.
      passo.falhou = p.at("outcome").get<std::string>() != "ok";
      // A null "error" leaves erro empty.
      if (p.at("error").is_string()) passo.erro = p.at("error").get<std::string>();
      // Absent in the files of older versions.
      if (const auto a = p.find("auth_error"); a != p.end() && a->is_string()) passo.autenticacao = a->get<std::string>();
      e.passos.push_back(std::move(passo));
    }
    e.contagem = leContagem(j.at("tick"));
    // Absent in the files of older versions.
    if (const auto l = j.find("log_error"); l != j.end() && l->is_string()) e.falhaLog = l->get<std::string>();
    return e;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace norva::service
