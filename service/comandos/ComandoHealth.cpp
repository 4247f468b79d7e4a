#include "service/comandos/ComandoHealth.h"

#include "base/Runtime.h"
#include "base/Texto.h"
#include "service/publicacao/EstadoJson.h"
#include "service/publicacao/TempoUnix.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>

namespace norva::service {
namespace {

constexpr const char* kNome = "NORVA-INTEGRA";
constexpr std::size_t kTamanhoErro = 200;

// A text fit for the one summary line: no line breaks or other control
// characters (the platform's words in an error line must drive no terminal),
// and no "|", which would start the performance data.
std::string umaLinha(std::string_view texto) {
  std::string s = base::semControles(texto);
  for (char& c : s) {
    if (c == '|') c = '/';
  }
  if (s.size() > kTamanhoErro) s = s.substr(0, kTamanhoErro) + "...";
  return s;
}

int relata(std::ostream& out, int status, const std::string& texto, const std::string& dados = {}) {
  out << kNome << " " << nomeSaude(status) << " - " << texto;
  if (!dados.empty()) out << " | " << dados;
  out << "\n";
  return status;
}

std::optional<long long> segundos(const std::string& v) {
  long long n = -1;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < 0) return std::nullopt;
  return n;
}

}  // namespace

const char* nomeSaude(int status) {
  static constexpr const char* kNomes[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  return status >= 0 && status <= kSaudeIgnorado ? kNomes[status] : "UNKNOWN";
}

Saude avaliaSaude(const EstadoLido& estado, std::optional<long long> idadeMaxima, double agoraUnix) {
  const auto saude = [](int status, std::string texto, std::string dados) {
    return Saude{status, std::move(texto), std::move(dados)};
  };
  if (!idadeMaxima) {
    if (estado.intervaloMs <= 0) {
      return {kSaudeIgnorado,
              umaLinha("the service runs with Intervalo 0 (no periodic ticks): give --max-age SECONDS"), {}};
    }
    idadeMaxima = (3 * estado.intervaloMs + 999) / 1000;
  }
  // A tick that ends in the future (the clock was set back) is as fresh as one now.
  const double idade = std::max(0.0, agoraUnix - estado.fimUnix);
  const long long idadeInteira = static_cast<long long>(std::floor(idade));

  int falhos = 0;
  const EstadoLido::Passo* primeiroFalho = nullptr;
  const EstadoLido::Passo* semAutenticacao = nullptr;
  for (const auto& p : estado.passos) {
    if (!semAutenticacao && !p.autenticacao.empty()) semAutenticacao = &p;
    if (!p.falhou) continue;
    ++falhos;
    if (!primeiroFalho) primeiroFalho = &p;
  }
  const flows::ContagemFluxo& c = estado.contagem;
  const std::string dados = "age=" + std::to_string(idadeInteira) + "s;;" + std::to_string(*idadeMaxima) +
                            ";0 passes_failed=" + std::to_string(falhos) +
                            " documents_sent=" + std::to_string(c.documentosEnviados) +
                            " documents_confirmed=" + std::to_string(c.documentosConfirmados) +
                            " documents_rejected=" + std::to_string(c.documentosRejeitados) +
                            " settlements_sent=" + std::to_string(c.baixasEnviadas);

  if (idade > static_cast<double>(*idadeMaxima)) {
    return saude(kSaudeCritico,
                 "no tick for " + std::to_string(idadeInteira) + " s (max-age " + std::to_string(*idadeMaxima) +
                     " s)",
                 dados);
  }
  const std::string quando = "last tick " + std::to_string(idadeInteira) + " s ago";
  // The service ticks on, but leaves no operation log to read afterwards.
  if (!estado.falhaLog.empty()) return saude(kSaudeCritico, quando + ", " + umaLinha(estado.falhaLog), dados);
  if (primeiroFalho) {
    return saude(kSaudeAlerta,
                 quando + ", " + std::to_string(falhos) + " of " + std::to_string(estado.passos.size()) +
                     " passes failed, type " + primeiroFalho->tipo + ": " + umaLinha(primeiroFalho->erro),
                 dados);
  }
  // Passes that could not authenticate end normally (they send nothing), but
  // nothing moves either: every token request refused, or every request
  // answered 401.
  if (semAutenticacao) {
    return saude(kSaudeAlerta,
                 quando + ", type " + semAutenticacao->tipo + " could not authenticate: " +
                     umaLinha(semAutenticacao->autenticacao),
                 dados);
  }
  return saude(kSaudeOk,
                quando + ", " + std::to_string(estado.passos.size()) + " passes ok, " +
                    std::to_string(c.documentosEnviados) + " sent, " + std::to_string(c.documentosConfirmados) +
                    " confirmed, " + std::to_string(c.documentosRejeitados) + " rejected, " +
                    std::to_string(c.baixasEnviadas) + " settlements sent",
                dados);
}

int saudeIgnorada(const std::string& motivo, std::ostream& out) {
  return relata(out, kSaudeIgnorado, umaLinha(motivo));
}

int executaHealth(const std::vector<std::string>& opcoes, std::ostream& out) {
  std::optional<long long> idadeMaxima;
  for (std::size_t i = 0; i < opcoes.size(); ++i) {
    if (opcoes[i] == "--max-age" && i + 1 < opcoes.size()) {
      idadeMaxima = segundos(opcoes[++i]);
      if (!idadeMaxima) return saudeIgnorada("--max-age needs a number of seconds, not '" + opcoes[i] + "'", out);
    } else {
      return saudeIgnorada("health: unknown option " + opcoes[i] + " (usage: health [--max-age SECONDS])", out);
    }
  }

  const std::filesystem::path arquivo = caminhoEstado();
  // Only a file that is not there is "no tick yet": one this user may not
  // reach (a monitoring user outside the service's group) is said as such.
  std::error_code ec;
  const bool existe = std::filesystem::exists(arquivo, ec);
  if (ec) return saudeIgnorada("cannot read " + arquivo.string() + ": " + ec.message(), out);
  if (!existe) {
    return saudeIgnorada("no state file " + arquivo.string() + " (no tick has ended yet)", out);
  }
  std::ifstream in(arquivo, std::ios::binary);
  std::ostringstream texto;
  if (!in || !(texto << in.rdbuf())) {
    return saudeIgnorada("cannot read " + arquivo.string() + ": " + std::strerror(errno), out);
  }
  const std::optional<EstadoLido> estado = LeEstado(texto.str());
  if (!estado) return saudeIgnorada(arquivo.string() + " is not a state file this program can read", out);

  const Saude saude = avaliaSaude(*estado, idadeMaxima, segundosUnix(base::now()));
  return relata(out, saude.status, saude.texto, saude.dados);
}

}  // namespace norva::service
