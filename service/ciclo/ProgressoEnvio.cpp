#include "service/ciclo/ProgressoEnvio.h"

#include "base/Runtime.h"
#include "flows/TabelasERP.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

namespace norva::service {

std::string TextoTempo(std::chrono::milliseconds d) {
  using namespace std::chrono;
  // Rounded to the nearest minute: the pace leaves out the uploads' own
  // time, so anything finer would promise what it cannot know.
  const long long minutos = (d.count() + 30'000) / 60'000;
  if (minutos < 1) return "less than 1 min";
  if (minutos < 60) return "about " + std::to_string(minutos) + " min";
  const long long resto = minutos % 60;
  return "about " + std::to_string(minutos / 60) + " h " + (resto < 10 ? "0" : "") + std::to_string(resto) + " min";
}

std::string TextoProgresso(std::int64_t feitas, std::int64_t total, std::chrono::milliseconds ritmo) {
  // Rows the ERP added after the count are walked too: never "5 of 4".
  total = std::max(total, feitas);
  const std::string n = std::to_string(feitas) + " of " + std::to_string(total);
  if (feitas >= total) return n + ", done";
  return n + ", " + TextoTempo(ritmo * (total - feitas)) + " left";
}

namespace {

class ProgressoConsole {
 public:
  ProgressoConsole(std::ostream& saida, bool terminal, std::chrono::milliseconds ritmo)
      : saida_(saida), terminal_(terminal), ritmo_(ritmo) {}

  void operator()(const AvancoEnvio& a) {
    if (a.total <= 0 && a.feitas <= 0) return;
    const std::string texto = a.tipo + " " + flows::RotuloTipo(a.tipo) + ": " + TextoProgresso(a.feitas, a.total, ritmo_);
    if (terminal_) {
      // Blanks over what a longer line before left on screen.
      std::string linha = "\r" + texto;
      if (texto.size() < largura_) linha.append(largura_ - texto.size(), ' ');
      largura_ = a.terminou ? 0 : texto.size();
      saida_ << linha << (a.terminou ? "\n" : "") << std::flush;
      return;
    }
    const std::int64_t agora = base::now().toMillis();
    const bool primeira = !ultima_;
    // A clock set back starts the interval again rather than silencing it.
    const bool devida = ultima_ && (agora < *ultima_ || agora - *ultima_ >= std::chrono::milliseconds(kIntervaloLinhasProgresso).count());
    if (!primeira && !devida && !a.terminou) return;
    ultima_ = a.terminou ? std::nullopt : std::optional<std::int64_t>(agora);
    saida_ << texto << "\n" << std::flush;
  }

 private:
  std::ostream& saida_;
  bool terminal_;
  std::chrono::milliseconds ritmo_;
  std::size_t largura_ = 0;             // of the line on screen
  std::optional<std::int64_t> ultima_;  // when the last plain line was written
};

}  // namespace

ObservadorEnvio progressoNoConsole(std::ostream& saida, bool terminal, std::chrono::milliseconds ritmo) {
  // Shared: std::function copies what it holds, and the state is one.
  auto p = std::make_shared<ProgressoConsole>(saida, terminal, ritmo);
  return [p](const AvancoEnvio& a) { (*p)(a); };
}

}  // namespace norva::service
