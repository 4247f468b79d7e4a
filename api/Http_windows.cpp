// The HTTPS exchange on Windows, through the system's WinHTTP: TLS comes from
// the system (SChannel), limited to TLS 1.2; the certificate and the host
// name are verified against the system's roots, or against the PEM bundle
// given in ca_bundle (and then those only: the chain must end in one of the
// bundle's own certificates, the system's roots are not consulted); no
// redirection is followed; the request goes with the caller's headers and
// body as given; gzip and deflate answers are decoded. docs/windows.md says
// why WinHTTP.
#include "api/Http.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/TextoLargo.h"
#include "base/Texto.h"

namespace norva::api {
namespace {

struct FechaInternet {
  void operator()(HINTERNET h) const noexcept { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, FechaInternet>;

struct FechaRepositorio {
  void operator()(HCERTSTORE r) const noexcept { CertCloseStore(r, 0); }
};
struct LiberaCertificado {
  void operator()(PCCERT_CONTEXT c) const noexcept { CertFreeCertificateContext(c); }
};
struct LiberaCadeia {
  void operator()(PCCERT_CHAIN_CONTEXT c) const noexcept { CertFreeCertificateChain(c); }
};
struct FechaMotor {
  void operator()(HCERTCHAINENGINE m) const noexcept { CertFreeCertificateChainEngine(m); }
};

using Relogio = std::chrono::steady_clock;

// Older SDK headers lack the decompression option (Windows 8.1 and later).
#ifndef WINHTTP_OPTION_DECOMPRESSION
#define WINHTTP_OPTION_DECOMPRESSION 118
#endif
#ifndef WINHTTP_DECOMPRESSION_FLAG_ALL
#define WINHTTP_DECOMPRESSION_FLAG_ALL 0x3
#endif

using base::estreito;
using base::largo;

// WinHTTP's own text for its error numbers lives in winhttp.dll.
std::string textoErro(DWORD codigo) {
  switch (codigo) {
    case ERROR_WINHTTP_TIMEOUT: return "the operation timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to the server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "could not resolve the host name";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset or closed";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the server certificate is not trusted or does not match the host name";
    case ERROR_WINHTTP_INVALID_URL: return "the address is not valid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "only https addresses are used";
    default: break;
  }
  wchar_t* texto = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0,
                                 nullptr);
  std::unique_ptr<void, decltype(&LocalFree)> guarda(texto, &LocalFree);
  std::string m = n > 0 ? base::trim(estreito(std::wstring_view(texto, n))) : std::string("error");
  return m + " (" + std::to_string(codigo) + ")";
}

// The CAs of a PEM bundle, in a store of their own.
std::unique_ptr<void, FechaRepositorio> leBundle(const std::string& arquivo, const std::string& prefixo) {
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) throw ErroGeral(prefixo + "cannot read the CA bundle " + arquivo);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string pem = s.str();
  std::unique_ptr<void, FechaRepositorio> loja(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!loja) throw ErroGeral(prefixo + "cannot create a certificate store");
  constexpr std::string_view kInicio = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kFim = "-----END CERTIFICATE-----";
  int quantos = 0;
  for (std::size_t i = pem.find(kInicio); i != std::string::npos; i = pem.find(kInicio, i)) {
    const std::size_t f = pem.find(kFim, i);
    if (f == std::string::npos) break;
    const std::string bloco = pem.substr(i, f + kFim.size() - i);
    i = f + kFim.size();
    DWORD n = 0;
    if (!CryptStringToBinaryA(bloco.c_str(), static_cast<DWORD>(bloco.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &n, nullptr, nullptr)) {
      continue;
    }
    std::string der(n, '\0');
    if (!CryptStringToBinaryA(bloco.c_str(), static_cast<DWORD>(bloco.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &n, nullptr, nullptr)) {
      continue;
    }
    if (CertAddEncodedCertificateToStore(loja.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         n, CERT_STORE_ADD_ALWAYS, nullptr)) {
      ++quantos;
    }
  }
  if (quantos == 0) throw ErroGeral(prefixo + "the CA bundle " + arquivo + " holds no certificate");
  return loja;
}

// What the check of the server's certificate against the bundle needs. It
// runs when WinHTTP is about to send the request, with the TLS session up
// and nothing of the request sent yet: a server the bundle does not vouch
// for never sees a header (the token is one).
struct Verificacao {
  HCERTSTORE raizes = nullptr;
  std::wstring host;
  bool recusado = false;
  std::string motivo;
};

bool confere(HINTERNET requisicao, Verificacao& v) {
  PCCERT_CONTEXT bruto = nullptr;
  DWORD tamanho = sizeof bruto;
  if (!WinHttpQueryOption(requisicao, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &bruto, &tamanho) || bruto == nullptr) {
    v.motivo = "the server sent no certificate";
    return false;
  }
  const std::unique_ptr<const CERT_CONTEXT, LiberaCertificado> certificado(bruto);

  // Only the bundle's CAs are roots here, not the system's.
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The Windows 7 layout (up to the exclusive stores): every Windows since
  // takes it, and chain engines that know only that layout refuse the
  // longer one with its unused exclusive flags.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
  config.hExclusiveRoot = v.raizes;
  HCERTCHAINENGINE motorBruto = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &motorBruto)) {
    v.motivo = "cannot build a certificate chain engine";
    return false;
  }
  const std::unique_ptr<void, FechaMotor> motor(motorBruto);

  CERT_CHAIN_PARA parametros{};
  parametros.cbSize = sizeof parametros;
  PCCERT_CHAIN_CONTEXT cadeiaBruta = nullptr;
  if (!CertGetCertificateChain(motorBruto, bruto, nullptr, bruto->hCertStore, &parametros, 0, nullptr,
                               &cadeiaBruta)) {
    v.motivo = "cannot build the server's certificate chain";
    return false;
  }
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, LiberaCadeia> cadeia(cadeiaBruta);

  // The chain must end in one of the bundle's own certificates, byte for
  // byte: not every chain engine keeps to the exclusive roots it is given
  // (Wine's accepted a chain ending in a CA outside the bundle).
  const CERT_SIMPLE_CHAIN* simples = cadeiaBruta->cChain > 0 ? cadeiaBruta->rgpChain[0] : nullptr;
  if (simples == nullptr || simples->cElement == 0) {
    v.motivo = "the server's certificate chain is empty";
    return false;
  }
  const CERT_CONTEXT* raiz = simples->rgpElement[simples->cElement - 1]->pCertContext;
  bool doBundle = false;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(v.raizes, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(v.raizes, c)) {
    if (c->cbCertEncoded == raiz->cbCertEncoded &&
        std::memcmp(c->pbCertEncoded, raiz->pbCertEncoded, raiz->cbCertEncoded) == 0) {
      doBundle = true;
      CertFreeCertificateContext(c);
      break;
    }
  }
  if (!doBundle) {
    v.motivo = "the server certificate is not issued by a CA of the bundle";
    return false;
  }

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = v.host.data();
  CERT_CHAIN_POLICY_PARA politica{};
  politica.cbSize = sizeof politica;
  politica.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS estado{};
  estado.cbSize = sizeof estado;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, cadeiaBruta, &politica, &estado) ||
      estado.dwError != 0) {
    v.motivo = "the server certificate is not trusted by the CA bundle or does not match the host name (" +
               std::to_string(estado.dwError) + ")";
    return false;
  }
  return true;
}

void CALLBACK aoEnviar(HINTERNET requisicao, DWORD_PTR contexto, DWORD estado, LPVOID, DWORD) {
  if (estado != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || contexto == 0) return;
  auto& v = *reinterpret_cast<Verificacao*>(contexto);
  if (v.recusado) return;
  try {
    if (confere(requisicao, v)) return;
  } catch (...) {
    v.motivo = "the server certificate could not be checked";
  }
  v.recusado = true;
  // Closing the request handle is WinHTTP's way to cancel a request in
  // progress: the send then fails and nothing of the request leaves.
  WinHttpCloseHandle(requisicao);
}

std::string prefixoDe(const RequisicaoHttp& req) { return req.metodo + " " + semUsuario(req.url) + ": "; }

std::wstring cabecalho(HINTERNET requisicao, DWORD qual) {
  DWORD tamanho = 0;
  WinHttpQueryHeaders(requisicao, qual, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &tamanho,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || tamanho == 0) return {};
  std::wstring valor(tamanho / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(requisicao, qual, WINHTTP_HEADER_NAME_BY_INDEX, valor.data(), &tamanho,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  valor.resize(tamanho / sizeof(wchar_t));
  return valor;
}

// A header by its name (Retry-After has no index of its own in older SDKs).
std::wstring cabecalhoPorNome(HINTERNET requisicao, const wchar_t* nome) {
  DWORD tamanho = 0;
  WinHttpQueryHeaders(requisicao, WINHTTP_QUERY_CUSTOM, nome, WINHTTP_NO_OUTPUT_BUFFER, &tamanho,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || tamanho == 0) return {};
  std::wstring valor(tamanho / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(requisicao, WINHTTP_QUERY_CUSTOM, nome, valor.data(), &tamanho, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  valor.resize(tamanho / sizeof(wchar_t));
  return valor;
}

// The time left of the exchange, as WinHTTP takes a time-out; at least 1 ms,
// since 0 would mean none.
int restante(Relogio::time_point prazo) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 1, 0x7FFFFFFF));
}

}  // namespace

RespostaHttp executa(const RequisicaoHttp& req, const OpcoesHttp& opcoes) {
  const std::string prefixo = prefixoDe(req);
  if (req.metodo != "GET" && req.metodo != "POST") throw ErroGeral(prefixo + "unsupported method");
  const auto prazo = Relogio::now() + opcoes.tempos.total;
  auto falhou = [&](const char* passo) {
    const DWORD codigo = GetLastError();
    if (codigo == ERROR_WINHTTP_TIMEOUT || Relogio::now() >= prazo) {
      return ErroGeral(prefixo + "the operation timed out (" + passo + ")");
    }
    return ErroGeral(prefixo + passo + ": " + textoErro(codigo));
  };

  for (const auto& [nome, valor] : req.cabecalhos) {
    // A line break inside a value would let a stored token or key add
    // headers of its own to the request.
    if (valor.find_first_of("\r\n") != std::string::npos || nome.find_first_of("\r\n:") != std::string::npos) {
      throw ErroGeral(prefixo + "the header " + nome + " holds a line break and is not sent");
    }
  }

  const std::wstring url = largo(req.url);
  URL_COMPONENTS partes{};
  partes.dwStructSize = sizeof partes;
  partes.dwHostNameLength = static_cast<DWORD>(-1);
  partes.dwUrlPathLength = static_cast<DWORD>(-1);
  partes.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &partes)) throw falhou("the address");
  if (partes.nScheme != INTERNET_SCHEME_HTTPS) throw ErroGeral(prefixo + "only https addresses are used");
  const std::wstring host(partes.lpszHostName, partes.dwHostNameLength);
  std::wstring caminho(partes.lpszUrlPath, partes.dwUrlPathLength);
  caminho.append(partes.lpszExtraInfo, partes.dwExtraInfoLength);
  if (caminho.empty()) caminho = L"/";

  std::unique_ptr<void, FechaRepositorio> raizes;
  if (!opcoes.caBundle.empty()) raizes = leBundle(opcoes.caBundle, prefixo);

  // No user agent: WinHTTP then adds no header of its own beyond Host and
  // Content-Length. The machine's WinHTTP proxy setting applies, as it does
  // to every service.
  Internet sessao(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  if (!sessao) throw falhou("the HTTPS client could not be created");
  DWORD protocolos = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (!WinHttpSetOption(sessao.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocolos, sizeof protocolos)) {
    throw falhou("cannot limit TLS to 1.2");
  }
  const int conexao = static_cast<int>(std::clamp<long long>(opcoes.tempos.conexao.count(), 1, 0x7FFFFFFF));
  if (!WinHttpSetTimeouts(sessao.get(), std::min(conexao, restante(prazo)), std::min(conexao, restante(prazo)),
                          restante(prazo), restante(prazo))) {
    throw falhou("cannot set the time-outs");
  }

  Internet ligacao(WinHttpConnect(sessao.get(), host.c_str(), partes.nPort, 0));
  if (!ligacao) throw falhou("cannot connect");
  const std::wstring verbo = largo(req.metodo);
  Internet requisicao(WinHttpOpenRequest(ligacao.get(), verbo.c_str(), caminho.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!requisicao) throw falhou("cannot create the request");
  HINTERNET r = requisicao.get();

  // WinHTTP announces gzip and deflate and decodes the answer; a system
  // without the option (before Windows 8.1) gets plain answers, since it then
  // announces nothing.
  DWORD descompressao = WINHTTP_DECOMPRESSION_FLAG_ALL;
  (void)WinHttpSetOption(r, WINHTTP_OPTION_DECOMPRESSION, &descompressao, sizeof descompressao);

  DWORD politica = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  DWORD semExtras = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(r, WINHTTP_OPTION_REDIRECT_POLICY, &politica, sizeof politica) ||
      !WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &semExtras, sizeof semExtras)) {
    throw falhou("cannot set the request's options");
  }

  Verificacao verificacao;
  if (raizes) {
    // The bundle replaces the system's roots: WinHTTP's own check would
    // refuse a CA it does not know, so only that part of it is left to ours
    // (host name, dates and chain are checked again there).
    DWORD seguranca = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (!WinHttpSetOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &seguranca, sizeof seguranca)) {
      throw falhou("cannot set the certificate check");
    }
    verificacao.raizes = raizes.get();
    verificacao.host = host;
    DWORD_PTR contexto = reinterpret_cast<DWORD_PTR>(&verificacao);
    if (!WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &contexto, sizeof contexto) ||
        WinHttpSetStatusCallback(r, &aoEnviar, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
      throw falhou("cannot set the certificate check");
    }
  }

  std::wstring linhas;
  for (const auto& [nome, valor] : req.cabecalhos) linhas += largo(nome) + L": " + largo(valor) + L"\r\n";
  if (!linhas.empty() &&
      !WinHttpAddRequestHeaders(r, linhas.c_str(), static_cast<DWORD>(linhas.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    throw falhou("cannot set the headers");
  }

  const bool post = req.metodo == "POST";
  const DWORD tamanhoCorpo = static_cast<DWORD>(post ? req.corpo.size() : 0);
  const BOOL enviado =
      WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                         post && tamanhoCorpo > 0 ? const_cast<char*>(req.corpo.data()) : WINHTTP_NO_REQUEST_DATA,
                         tamanhoCorpo, tamanhoCorpo, 0);
  if (verificacao.recusado) {
    // The callback closed the handle already.
    (void)requisicao.release();
    throw ErroGeral(prefixo + verificacao.motivo);
  }
  if (!enviado) throw falhou("cannot send the request");

  // From here each wait gets the time left of the whole exchange.
  auto limita = [&] {
    const int ms = restante(prazo);
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<int*>(&ms), sizeof ms);
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, const_cast<int*>(&ms), sizeof ms);
  };
  limita();
  if (!WinHttpReceiveResponse(r, nullptr)) throw falhou("no answer");

  DWORD status = 0;
  DWORD tamanho = sizeof status;
  if (!WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &tamanho, WINHTTP_NO_HEADER_INDEX)) {
    throw falhou("the answer has no status");
  }
  const std::string linhaStatus = base::trim(estreito(cabecalho(r, WINHTTP_QUERY_VERSION))) + " " +
                                  std::to_string(status) +
                                  [&] {
                                    const std::string t = base::trim(estreito(cabecalho(r, WINHTTP_QUERY_STATUS_TEXT)));
                                    return t.empty() ? std::string() : " " + t;
                                  }();
  // Reads the body into `corpo`, up to `limite` bytes; answers false when
  // there was more (the rest is not read).
  char bloco[16 * 1024];
  auto leCorpo = [&](std::string& corpo, std::size_t limite) {
    for (;;) {
      if (Relogio::now() >= prazo) throw ErroGeral(prefixo + "the operation timed out (reading the answer)");
      limita();
      DWORD lido = 0;
      if (!WinHttpReadData(r, bloco, sizeof bloco, &lido)) throw falhou("reading the answer");
      if (lido == 0) return true;
      if (lido > limite - corpo.size()) {
        corpo.append(bloco, limite - corpo.size());
        return false;
      }
      corpo.append(bloco, lido);
    }
  };
  if (status >= 400) {
    // The status is the answer; the first bytes of the body and the headers
    // that say when to come back go along for the operations that read them.
    // A failure while reading them does not hide the status.
    // The platform's reason is read from the first bytes only: a body cut
    // there gives none, and the status alone is the answer.
    RespostaHttp lida;
    lida.status = static_cast<int>(status);
    lida.linhaStatus = linhaStatus;
    lida.contentType = base::trim(estreito(cabecalho(r, WINHTTP_QUERY_CONTENT_TYPE)));
    bool inteiro = false;
    try {
      inteiro = leCorpo(lida.corpo, kLimiteCorpoErro);
    } catch (const ErroGeral&) {
    }
    std::string motivo = inteiro ? motivoDoErro(lida) : std::string();
    throw ErroHttp(linhaStatus, lida.status, std::move(lida.corpo),
                   base::trim(estreito(cabecalhoPorNome(r, L"Retry-After"))),
                   base::trim(estreito(cabecalho(r, WINHTTP_QUERY_DATE))), std::move(motivo));
  }
  if (status < 200 || status >= 300) {
    std::string msg = prefixo + "answer not accepted: " + linhaStatus;
    const std::string location = estreito(cabecalho(r, WINHTTP_QUERY_LOCATION));
    if (!location.empty()) msg += " (redirection to " + semUsuario(location) + " not followed)";
    throw ErroGeral(msg);
  }

  RespostaHttp resposta;
  resposta.status = static_cast<int>(status);
  resposta.linhaStatus = linhaStatus;
  resposta.contentType = base::trim(estreito(cabecalho(r, WINHTTP_QUERY_CONTENT_TYPE)));
  if (!leCorpo(resposta.corpo, opcoes.limiteResposta)) {
    throw ErroGeral(prefixo + "the reply body is larger than " + std::to_string(opcoes.limiteResposta) +
                    " bytes; the exchange was stopped");
  }
  return resposta;
}

}  // namespace norva::api
