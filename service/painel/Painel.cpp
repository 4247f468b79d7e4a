/*
 * Connects the service's ticks to the HTTP listener. iniciaPainel reads the address and token,
 * builds a Painel and hooks publica to the service's AoPublicar. Each publica call renders the
 * metrics text, the parsed state and the HTML page into a fresh Instantaneo and swaps it in under
 * m_. atende runs on the server's thread: it copies that pointer under the same lock and answers
 * from the snapshot alone. The token is checked before the method and path, so a request without a
 * valid bearer token only ever gets 401.
 */
#include "service/painel/Painel.h"

#include "base/Runtime.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"
#include "service/comandos/ComandoHealth.h"
#include "service/publicacao/Metricas.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "service/publicacao/TempoUnix.h"
#include "service/painel/Pagina.h"
#include "settings/ConfigServico.h"
#include "settings/ConfiguracaoProtegida.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace norva::painel {
namespace {

constexpr const char* kChave = "Painel";
constexpr const char* kChaveToken = "painel_token";

// Accepts only decimal digits that fill the whole text, with a value up to 65535. "9100" passes;
// "", "91a" and "70000" throw, quoting the whole configured value.
std::uint16_t porta(std::string_view v, std::string_view valor) {
  unsigned n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || n > 65535) {
    throw ErroPainel(std::string("Config.ini [Servico] ") + kChave + "=" + std::string(valor) +
                     ": give PORT, HOST:PORT or [IPv6]:PORT");
  }
  return static_cast<std::uint16_t>(n);
}

// A plain-text answer with no extra headers.
Resposta texto(int status, std::string corpo) { return {status, "text/plain; charset=utf-8", std::move(corpo), {}}; }

}  // namespace

std::optional<EnderecoPainel> leEnderecoPainel(std::string_view bruto) {
  const std::string valor = base::trim(bruto);
  if (valor.empty()) return std::nullopt;
  EnderecoPainel e;
  const std::string_view v = valor;
  if (v.front() == '[') {
    const std::size_t f = v.find("]:");
    if (f == std::string_view::npos) porta("", valor);
    e.host = std::string(v.substr(1, f - 1));
    e.porta = porta(v.substr(f + 2), valor);
  } else if (const std::size_t dp = v.rfind(':'); dp != std::string_view::npos) {
    e.host = std::string(v.substr(0, dp));
    e.porta = porta(v.substr(dp + 1), valor);
  } else {
    e.porta = porta(v, valor);
  }
  if (e.host.empty()) porta("", valor);
  return e;
}

// Always walks the longer length and ORs every byte difference into d, so the number of steps does
// not depend on where the texts differ. A length difference sets d on its own: "abc" against
// "abcd" compares the missing byte as 0 and still fails.
bool iguaisEmTempoConstante(std::string_view a, std::string_view b) {
  unsigned char d = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    d |= static_cast<unsigned char>(x ^ y);
  }
  return d == 0;
}

// Both checks run before the server exists, so a rejected configuration never opens a socket. The
// server comes last because its handler calls atende on this object from another thread.
Painel::Painel(const EnderecoPainel& endereco, std::string token, std::string servico)
    : token_(base::trim(token)), servico_(std::move(servico)), atual_(std::make_shared<Instantaneo>()) {
  if (!enderecoNumerico(endereco.host)) {
    throw ErroPainel(std::string("Config.ini [Servico] ") + kChave + ": '" + endereco.host +
                     "' is not a numeric IPv4 or IPv6 address");
  }
  if (!enderecoLoopback(endereco.host) && token_.empty()) {
    throw ErroPainel(endereco.host + " is not a loopback address: set the bearer token " + kChaveToken +
                     " in the protected credentials, or listen on 127.0.0.1");
  }
  servidor_ = std::make_unique<ServidorHttp>(endereco.host, endereco.porta,
                                             [this](const Pedido& p) { return atende(p); });
}

// Rendering happens outside the lock, so a request waits only for the pointer swap. A request
// already holding the old snapshot keeps it alive through its shared_ptr. The state is written to
// JSON text and read back, so /health judges the parsed form of TextoEstado's output.
void Painel::publica(const service::EstadoProcesso& estado) {
  auto novo = std::make_shared<Instantaneo>();
  novo->metricas = service::TextoMetricas(estado);
  if (estado.monitoramento.houveTick) novo->estado = service::LeEstado(service::TextoEstado(estado));
  novo->pagina = TextoPagina(estado, servico_);
  std::lock_guard lock(m_);
  atual_ = std::move(novo);
}

Resposta Painel::atende(const Pedido& pedido) const {
  if (!token_.empty()) {
    const auto it = pedido.cabecalhos.find("authorization");
    const std::string_view dado = it == pedido.cabecalhos.end() ? std::string_view() : std::string_view(it->second);
    constexpr std::string_view kBearer = "Bearer ";
    // The scheme name is matched without regard to case, and something must follow it. Spaces
    // around the token are trimmed, as token_ was trimmed in the constructor.
    const bool ok = dado.size() > kBearer.size() && base::asciiLower(dado.substr(0, kBearer.size())) == "bearer " &&
                    iguaisEmTempoConstante(base::trim(dado.substr(kBearer.size())), token_);
    if (!ok) {
      Resposta r = texto(401, "Unauthorized\n");
      r.cabecalhos.emplace_back("WWW-Authenticate", "Bearer realm=\"norva-integra\"");
      return r;
    }
  }
  if (pedido.metodo != "GET") {
    Resposta r = texto(405, "Method Not Allowed\n");
    r.cabecalhos.emplace_back("Allow", "GET");
    return r;
  }
  // Copies the pointer under the lock, then answers without holding it.
  std::shared_ptr<const Instantaneo> agora;
  {
    std::lock_guard lock(m_);
    agora = atual_;
  }
  if (pedido.caminho == "/metrics") return {200, "text/plain; version=0.0.4; charset=utf-8", agora->metricas, {}};
  if (pedido.caminho == "/health") {
    service::Saude s;
    if (agora->estado) {
      // Before any tick there is no state to judge, so s keeps the status a default Saude has and
      // only its text is set.
      s = service::avaliaSaude(*agora->estado, std::nullopt, service::segundosUnix(base::now()));
    } else {
      s.texto = "no tick has ended yet";
    }
    nlohmann::ordered_json j;
    j["status"] = service::nomeSaude(s.status);
    j["code"] = s.status;
    j["text"] = s.texto;
    j["perfdata"] = s.dados;
    // OK and WARNING answer 200; every other status answers 503.
    const int http = s.status == service::kSaudeOk || s.status == service::kSaudeAlerta ? 200 : 503;
    // Invalid UTF-8 in the texts is replaced during dump instead of raising an exception.
    return {http, "application/json", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", {}};
  }
  if (pedido.caminho == "/") {
    Resposta r{200, "text/html; charset=utf-8", agora->pagina, {}};
    // Nothing but the page itself and its inline style.
    r.cabecalhos.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    return r;
  }
  return texto(404, "Not Found\n");
}

// Any exception, from reading the settings to binding the socket, is logged and turns into a null
// result. The hook holds a raw pointer, so the returned Painel must outlive every call the service
// makes to AoPublicar.
std::unique_ptr<Painel> iniciaPainel(service::TNorvaIntegraCont& servico) {
  try {
    const auto endereco = leEnderecoPainel(settings::configIni().readString(settings::kSecaoServico, kChave));
    if (!endereco) return nullptr;
    auto painel = std::make_unique<Painel>(*endereco, settings::lerConfiguracaoProtegida().painelToken,
                                           servico.Name + " (" + servico.DisplayName + ")");
    painel->publicaInicio(servico.estado());
    Painel* p = painel.get();
    servico.AoPublicar = [p](const service::EstadoProcesso& e) { p->publica(e); };
    // An IPv6 host is bracketed in the logged URL. The port is the one the socket reports, which
    // is the system's choice when 0 was configured.
    const bool v6 = endereco->host.find(':') != std::string::npos;
    erp::GeraLog("Painel em http://" + (v6 ? "[" + endereco->host + "]" : endereco->host) + ":" +
                 std::to_string(painel->porta()) + "/");
    return painel;
  } catch (const std::exception& e) {
    erp::GeraLog(std::string("Painel não iniciado: ") + e.what());
    return nullptr;
  }
}

}  // namespace norva::painel
