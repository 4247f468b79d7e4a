/*
 * Waits for the sandbox process to publish its settings file, then drives the sandbox's HTTPS
 * control routes with those settings. aguardaPlataforma polls the file through leSandboxEnv until
 * it holds every required value, and the resulting DadosPlataforma is what ControlePlataforma
 * keeps. Every control call goes through pede, which adds the bearer token and CA bundle and turns
 * any status other than 200 into an exception.
 */
#include "bench/soak/ControlePlataforma.h"

#include "bench/comum/PedidoCurl.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace norva::bench::soak {

bool leSandboxEnv(const std::string& texto, DadosPlataforma& d) {
  // The stand-in writes SANDBOX_CHAVE_CLIENTE last.
  const auto ultima = texto.rfind("\nSANDBOX_CHAVE_CLIENTE=");
  // An empty text stops at the first test, so back() is reached only on a non-empty string. A text
  // whose last line has no newline yet counts as still being written.
  if (ultima == std::string::npos || texto.back() != '\n') return false;
  std::map<std::string, std::string> v;
  std::istringstream linhas(texto);
  for (std::string l; std::getline(linhas, l);) {
    const auto igual = l.find('=');
    // Comment lines and lines without '=' are skipped. The value is everything after the first
    // '=', so a value may itself hold '=', and a key seen twice keeps its last value.
    if (l.empty() || l[0] == '#' || igual == std::string::npos) continue;
    v[l.substr(0, igual)] = l.substr(igual + 1);
  }
  // A key absent from the file reads as an empty string, since operator[] inserts one.
  d.endereco = v["SANDBOX_ENDERECO"];
  d.chaveCliente = v["SANDBOX_CHAVE_CLIENTE"];
  d.tokenEndpoint = v["NORVA_TOKEN_ENDPOINT"];
  d.clientId = v["NORVA_CLIENT_ID"];
  d.clientSecret = v["NORVA_CLIENT_SECRET"];
  d.audience = v["NORVA_AUDIENCE"];
  d.caBundle = v["NORVA_CA_BUNDLE"];
  d.tokenControle = v["SANDBOX_CONTROL_TOKEN"];
  // Only the address, control token and CA bundle are required; the client credentials and
  // audience may stay empty.
  return !d.endereco.empty() && !d.tokenControle.empty() && !d.caBundle.empty();
}

DadosPlataforma aguardaPlataforma(const std::filesystem::path& pasta, std::chrono::milliseconds limite,
                                  const std::function<bool()>& vivo) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  DadosPlataforma d;
  for (;;) {
    std::ifstream in(pasta / "sandbox.env", std::ios::binary);
    std::stringstream texto;
    texto << in.rdbuf();
    // A missing or unreadable file reads as empty text and simply counts as not ready. Reading
    // comes before the liveness and deadline tests, so a file completed just as the process ended,
    // or a zero limit, still gets one read.
    if (leSandboxEnv(texto.str(), d)) return d;
    if (!vivo()) throw std::runtime_error("the platform stand-in ended before it was ready");
    if (std::chrono::steady_clock::now() >= fim) throw std::runtime_error("the platform stand-in did not get ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ControlePlataforma::pede(const char* metodo, const std::string& caminho, const std::string& corpo) {
  PedidoCurl pedido;
  pedido.metodo = metodo;
  pedido.url = dados_.endereco + caminho;
  // The control token goes in a header, never on a command line or in a log.
  pedido.cabecalhos = {{"Authorization", "Bearer " + dados_.tokenControle}, {"Content-Type", "application/json"}};
  pedido.corpo = corpo;
  pedido.arquivoCA = dados_.caBundle;
  pedido.limiteSegundos = 30;
  const std::string contexto = std::string("stand-in control ") + metodo + " " + caminho + ": ";
  RespostaCurl resposta = pedeComCurl(pedido, contexto);
  // Any status other than 200 raises, redirects and 204 included, with the method and route in the
  // message.
  if (resposta.status != 200) throw std::runtime_error(contexto + "status " + std::to_string(resposta.status));
  return std::move(resposta.corpo);
}

void ControlePlataforma::liga(const Falha& falha) {
  nlohmann::json f = {{"route", falha.rota}, {"kind", falha.tipo}};
  // Only a fault of kind "status" carries the code to answer with; other kinds send the route and
  // kind alone.
  if (falha.tipo == "status") f["status"] = falha.status;
  pede("POST", "/_sandbox/faults", f.dump());
}

void ControlePlataforma::desligaRota(const std::string& rota) {
  // Kind "none" clears the fault of this one route; desligaTudo's DELETE clears every route at
  // once.
  pede("POST", "/_sandbox/faults", nlohmann::json{{"route", rota}, {"kind", "none"}}.dump());
}

void ControlePlataforma::desligaTudo() { pede("DELETE", "/_sandbox/faults", ""); }

void ControlePlataforma::liberaEsperas() { pede("POST", "/_sandbox/release", ""); }

std::vector<sandbox::Batch> ControlePlataforma::lotes() {
  const auto todos = nlohmann::json::parse(pede("GET", "/_sandbox/batches", ""));
  std::vector<sandbox::Batch> r;
  // Each element needs string fields id, fileName and content: .at throws on a missing one and
  // get<std::string> on a wrong type, so a malformed listing raises and no list is returned.
  for (const auto& l : todos)
    r.push_back({l.at("id").get<std::string>(), l.at("fileName").get<std::string>(), l.at("content").get<std::string>()});
  return r;
}

}  // namespace norva::bench::soak
