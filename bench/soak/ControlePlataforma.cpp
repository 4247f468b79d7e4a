#include "bench/soak/ControlePlataforma.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace norva::bench::soak {
namespace {

struct LiberaCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t guarda(char* dados, std::size_t tamanho, std::size_t n, void* destino) {
  static_cast<std::string*>(destino)->append(dados, tamanho * n);
  return tamanho * n;
}

}  // namespace

bool leSandboxEnv(const std::string& texto, DadosPlataforma& d) {
  // The stand-in writes SANDBOX_CHAVE_CLIENTE last.
  const auto ultima = texto.rfind("\nSANDBOX_CHAVE_CLIENTE=");
  if (ultima == std::string::npos || texto.back() != '\n') return false;
  std::map<std::string, std::string> v;
  std::istringstream linhas(texto);
  for (std::string l; std::getline(linhas, l);) {
    const auto igual = l.find('=');
    if (l.empty() || l[0] == '#' || igual == std::string::npos) continue;
    v[l.substr(0, igual)] = l.substr(igual + 1);
  }
  d.endereco = v["SANDBOX_ENDERECO"];
  d.chaveCliente = v["SANDBOX_CHAVE_CLIENTE"];
  d.tokenEndpoint = v["NORVA_TOKEN_ENDPOINT"];
  d.clientId = v["NORVA_CLIENT_ID"];
  d.clientSecret = v["NORVA_CLIENT_SECRET"];
  d.audience = v["NORVA_AUDIENCE"];
  d.caBundle = v["NORVA_CA_BUNDLE"];
  d.tokenControle = v["SANDBOX_CONTROL_TOKEN"];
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
    if (leSandboxEnv(texto.str(), d)) return d;
    if (!vivo()) throw std::runtime_error("the platform stand-in ended before it was ready");
    if (std::chrono::steady_clock::now() >= fim) throw std::runtime_error("the platform stand-in did not get ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ControlePlataforma::pede(const char* metodo, const std::string& caminho, const std::string& corpo) {
  std::unique_ptr<CURL, LiberaCurl> c(curl_easy_init());
  if (!c) throw std::runtime_error("curl_easy_init");
  // The control token goes in a header, never on a command line or in a log.
  std::unique_ptr<curl_slist, LiberaLista> cabecalhos(
      curl_slist_append(nullptr, ("Authorization: Bearer " + dados_.tokenControle).c_str()));
  if (!cabecalhos) throw std::runtime_error("curl_slist_append");
  if (curl_slist* l = curl_slist_append(cabecalhos.get(), "Content-Type: application/json"); l == nullptr)
    throw std::runtime_error("curl_slist_append");
  const std::string url = dados_.endereco + caminho;
  std::string resposta;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, metodo);
  curl_easy_setopt(c.get(), CURLOPT_CAINFO, dados_.caBundle.c_str());
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, cabecalhos.get());
  // A POST always carries its length, an empty body too.
  if (std::string_view(metodo) == "POST") {
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, corpo.data());
  }
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, &guarda);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, static_cast<void*>(&resposta));
  if (const CURLcode r = curl_easy_perform(c.get()); r != CURLE_OK)
    throw std::runtime_error(std::string("stand-in control ") + metodo + " " + caminho + ": " + curl_easy_strerror(r));
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200)
    throw std::runtime_error(std::string("stand-in control ") + metodo + " " + caminho + ": status " +
                             std::to_string(status));
  return resposta;
}

void ControlePlataforma::liga(const Falha& falha) {
  nlohmann::json f = {{"route", falha.rota}, {"kind", falha.tipo}};
  if (falha.tipo == "status") f["status"] = falha.status;
  pede("POST", "/_sandbox/faults", f.dump());
}

void ControlePlataforma::desligaRota(const std::string& rota) {
  pede("POST", "/_sandbox/faults", nlohmann::json{{"route", rota}, {"kind", "none"}}.dump());
}

void ControlePlataforma::desligaTudo() { pede("DELETE", "/_sandbox/faults", ""); }

void ControlePlataforma::liberaEsperas() { pede("POST", "/_sandbox/release", ""); }

std::vector<sandbox::Batch> ControlePlataforma::lotes() {
  const auto todos = nlohmann::json::parse(pede("GET", "/_sandbox/batches", ""));
  std::vector<sandbox::Batch> r;
  for (const auto& l : todos)
    r.push_back({l.at("id").get<std::string>(), l.at("fileName").get<std::string>(), l.at("content").get<std::string>()});
  return r;
}

}  // namespace norva::bench::soak
