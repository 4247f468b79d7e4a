#include "api/Http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/Texto.h"

namespace norva::api {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct ListaDeleter {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;
using ListaCabecalhos = std::unique_ptr<curl_slist, ListaDeleter>;

void iniciaBiblioteca() {
  static std::once_flag feito;
  std::call_once(feito, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ErroGeral("the HTTPS client library (libcurl) could not be initialised");
    }
  });
}

// What the callbacks learn of the reply. libcurl calls them from its own C
// frames, through which no C++ exception may pass: each one catches
// everything, notes what went wrong here and stops the transfer by answering
// a count other than the one it was given; executa() raises it afterwards.
struct Recebido {
  enum class Falha { nenhuma, corpoGrande, semMemoria };

  explicit Recebido(std::size_t limiteCorpo) : limite(limiteCorpo) {}

  std::size_t limite;
  Falha falha = Falha::nenhuma;
  std::string linhaStatus;
  std::string contentType;
  std::string location;
  std::string retryAfter;
  std::string data;
  std::string corpo;
};

bool comecaSemCaixa(std::string_view linha, std::string_view prefixo) {
  return linha.size() >= prefixo.size() && base::equalsIgnoreAsciiCase(linha.substr(0, prefixo.size()), prefixo);
}

std::size_t recebeCabecalho(char* dados, std::size_t tamanho, std::size_t n, void* usuario) noexcept {
  auto& r = *static_cast<Recebido*>(usuario);
  try {
    const std::string_view linha(dados, tamanho * n);
    if (comecaSemCaixa(linha, "HTTP/")) {
      // A new reply (after a 100 Continue, say): only the last one counts.
      r.linhaStatus = base::trim(linha);
      r.contentType.clear();
      r.location.clear();
      r.retryAfter.clear();
      r.data.clear();
    } else if (comecaSemCaixa(linha, "retry-after:")) {
      r.retryAfter = base::trim(linha.substr(12));
    } else if (comecaSemCaixa(linha, "date:")) {
      r.data = base::trim(linha.substr(5));
    } else if (comecaSemCaixa(linha, "content-type:")) {
      r.contentType = base::trim(linha.substr(13));
    } else if (comecaSemCaixa(linha, "location:")) {
      r.location = base::trim(linha.substr(9));
    }
    return tamanho * n;
  } catch (...) {
    r.falha = Recebido::Falha::semMemoria;
    return 0;
  }
}

std::size_t recebeCorpo(char* dados, std::size_t tamanho, std::size_t n, void* usuario) noexcept {
  auto& r = *static_cast<Recebido*>(usuario);
  const std::size_t bytes = tamanho * n;
  if (bytes > r.limite - r.corpo.size()) {
    r.falha = Recebido::Falha::corpoGrande;
    return 0;
  }
  try {
    r.corpo.append(dados, bytes);
    return bytes;
  } catch (...) {
    r.falha = Recebido::Falha::semMemoria;
    return 0;
  }
}

std::string prefixoDe(const RequisicaoHttp& req) { return req.metodo + " " + semUsuario(req.url) + ": "; }

// The error status with what the operations read of it.
ErroHttp erroStatus(Recebido& r, long status) {
  RespostaHttp lida;
  lida.status = static_cast<int>(status);
  lida.linhaStatus = r.linhaStatus;
  lida.contentType = r.contentType;
  lida.corpo = std::move(r.corpo);
  std::string motivo = motivoDoErro(lida);
  if (lida.corpo.size() > kLimiteCorpoErro) lida.corpo.resize(kLimiteCorpoErro);
  return ErroHttp(r.linhaStatus, lida.status, std::move(lida.corpo), std::move(r.retryAfter), std::move(r.data),
                  std::move(motivo));
}

bool temCabecalho(const RequisicaoHttp& req, std::string_view nome) {
  for (const auto& [n, v] : req.cabecalhos) {
    if (base::equalsIgnoreAsciiCase(n, nome)) return true;
  }
  return false;
}

}  // namespace

RespostaHttp executa(const RequisicaoHttp& req, const OpcoesHttp& opcoes) {
  const std::string prefixo = prefixoDe(req);
  if (req.metodo != "GET" && req.metodo != "POST") throw ErroGeral(prefixo + "unsupported method");
  iniciaBiblioteca();

  ListaCabecalhos lista;
  auto junta = [&](const std::string& linha) {
    curl_slist* nova = curl_slist_append(lista.get(), linha.c_str());
    if (nova == nullptr) throw ErroGeral(prefixo + "out of memory building the headers");
    lista.release();
    lista.reset(nova);
  };
  for (const auto& [nome, valor] : req.cabecalhos) {
    // A line break inside a value would let a stored token or key add
    // headers of its own to the request.
    if (valor.find_first_of("\r\n") != std::string::npos) {
      throw ErroGeral(prefixo + "the header " + nome + " holds a line break and is not sent");
    }
    junta(nome + ": " + valor);
  }
  // libcurl's own additions that are not part of the request: "Expect:
  // 100-continue" on larger bodies and a form content type on every POST.
  junta("Expect:");
  if (req.metodo == "POST" && !temCabecalho(req, "Content-Type")) junta("Content-Type:");

  Curl curl(curl_easy_init());
  if (!curl) throw ErroGeral(prefixo + "the HTTPS client could not be created");
  CURL* c = curl.get();
  char erro[CURL_ERROR_SIZE] = {};
  Recebido recebido(opcoes.limiteResposta);
  auto opcao = [&](CURLoption o, auto valor, const char* oque) {
    const CURLcode r = curl_easy_setopt(c, o, valor);
    if (r != CURLE_OK) throw ErroGeral(prefixo + "cannot set " + oque + ": " + curl_easy_strerror(r));
  };

  opcao(CURLOPT_ERRORBUFFER, erro, "the error buffer");
  // libcurl would send a user and password of the address as a Basic header
  // of its own: beside the token request's credentials in the body that is a
  // second client authentication, which strict servers refuse (WinHTTP never
  // sends them either).
  const std::string url = semUsuario(req.url);
  opcao(CURLOPT_URL, url.c_str(), "the address");
  opcao(CURLOPT_PROTOCOLS_STR, "https", "the protocol");
  opcao(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), "HTTP/1.1");
  opcao(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2),
        "TLS 1.2");
  opcao(CURLOPT_SSL_VERIFYPEER, 1L, "certificate verification");
  opcao(CURLOPT_SSL_VERIFYHOST, 2L, "host name verification");
  if (!opcoes.caBundle.empty()) {
    opcao(CURLOPT_CAINFO, opcoes.caBundle.c_str(), "the CA bundle");
    // Only the bundle: Debian's libcurl also reads the system's CA folder
    // built into it, which would trust every public CA besides.
    opcao(CURLOPT_CAPATH, static_cast<const char*>(nullptr), "the CA folder");
  }
  // Every content encoding this libcurl decodes is announced and decoded: a
  // platform or gateway that compresses its answer is read as it meant it.
  opcao(CURLOPT_ACCEPT_ENCODING, "", "the content encodings");
  opcao(CURLOPT_FOLLOWLOCATION, 0L, "redirections");
  opcao(CURLOPT_NOSIGNAL, 1L, "signals");
  opcao(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opcoes.tempos.conexao.count()), "the connect time-out");
  opcao(CURLOPT_TIMEOUT_MS, static_cast<long>(opcoes.tempos.total.count()), "the time-out");
  // A body announced as larger than the cap is refused before it is read.
  opcao(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opcoes.limiteResposta), "the reply size limit");
  opcao(CURLOPT_HTTPHEADER, lista.get(), "the headers");
  opcao(CURLOPT_HEADERFUNCTION, &recebeCabecalho, "the header reader");
  opcao(CURLOPT_HEADERDATA, static_cast<void*>(&recebido), "the header reader");
  opcao(CURLOPT_WRITEFUNCTION, &recebeCorpo, "the body reader");
  opcao(CURLOPT_WRITEDATA, static_cast<void*>(&recebido), "the body reader");
  if (req.metodo == "POST") {
    opcao(CURLOPT_POST, 1L, "POST");
    opcao(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.corpo.size()), "the body size");
    opcao(CURLOPT_POSTFIELDS, req.corpo.data(), "the body");
  } else {
    opcao(CURLOPT_HTTPGET, 1L, "GET");
  }

  const CURLcode r = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (r != CURLE_OK) {
    const bool grande = recebido.falha == Recebido::Falha::corpoGrande || r == CURLE_FILESIZE_EXCEEDED;
    // The body of an error status is not used: the status alone is the answer.
    if (grande && status >= 400) throw erroStatus(recebido, status);
    if (grande) {
      throw ErroGeral(prefixo + "the reply body is larger than " + std::to_string(opcoes.limiteResposta) +
                      " bytes; the exchange was stopped");
    }
    if (recebido.falha == Recebido::Falha::semMemoria) throw ErroGeral(prefixo + "out of memory reading the reply");
    throw ErroGeral(prefixo + (erro[0] != '\0' ? std::string(erro) : std::string(curl_easy_strerror(r))));
  }
  if (status >= 400) throw erroStatus(recebido, status);
  if (status < 200 || status >= 300) {
    // A redirection is not followed, and its body is not the answer asked for.
    std::string msg = prefixo + "answer not accepted: " + recebido.linhaStatus;
    if (!recebido.location.empty()) msg += " (redirection to " + semUsuario(recebido.location) + " not followed)";
    throw ErroGeral(msg);
  }
  RespostaHttp resposta;
  resposta.status = static_cast<int>(status);
  resposta.linhaStatus = std::move(recebido.linhaStatus);
  resposta.contentType = std::move(recebido.contentType);
  resposta.corpo = std::move(recebido.corpo);
  return resposta;
}

}  // namespace norva::api
