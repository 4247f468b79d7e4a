/*
 * Runs one HTTP exchange on a new libcurl easy handle: headers become an slist, the PedidoCurl
 * fields set the options, guarda collects the body into the response, and the status is read once
 * the transfer ends. The handle and the header list are freed by their unique_ptr deleters on
 * every exit, throws included.
 */
#include "bench/comum/PedidoCurl.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace norva::bench {
namespace {

struct LiberaCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Write callback: appends each chunk to the string given as WRITEDATA and returns the whole byte
// count, since any other return makes libcurl abort.
std::size_t guarda(char* dados, std::size_t tamanho, std::size_t n, void* destino) {
  static_cast<std::string*>(destino)->append(dados, tamanho * n);
  return tamanho * n;
}

}  // namespace

RespostaCurl pedeComCurl(const PedidoCurl& pedido, const std::string& contexto) {
  std::unique_ptr<CURL, LiberaCurl> c(curl_easy_init());
  if (!c) throw std::runtime_error("curl_easy_init");
  std::unique_ptr<curl_slist, LiberaLista> lista;
  for (const auto& [nome, valor] : pedido.cabecalhos) {
    // Appending keeps the head of a list that has one.
    curl_slist* cabeca = curl_slist_append(lista.get(), (nome + ": " + valor).c_str());
    if (cabeca == nullptr) throw std::runtime_error("curl_slist_append");
    if (!lista) lista.reset(cabeca);
  }
  RespostaCurl resposta;
  curl_easy_setopt(c.get(), CURLOPT_URL, pedido.url.c_str());
  // POST follows from setting POSTFIELDS below; any other method is sent as a custom verb.
  if (pedido.metodo != "POST") curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, pedido.metodo.c_str());
  if (pedido.soTls12)
    curl_easy_setopt(c.get(), CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  curl_easy_setopt(c.get(), CURLOPT_CAINFO, pedido.arquivoCA.c_str());
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, pedido.limiteSegundos);
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, lista.get());
  if (pedido.metodo == "POST") {
    // With the size given, an empty or binary body goes as is instead of being measured with
    // strlen.
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.corpo.size()));
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, pedido.corpo.data());
  }
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, &guarda);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, static_cast<void*>(&resposta.corpo));
  if (const CURLcode r = curl_easy_perform(c.get()); r != CURLE_OK)
    throw std::runtime_error(contexto + curl_easy_strerror(r));
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &resposta.status);
  return resposta;
}

}  // namespace norva::bench
