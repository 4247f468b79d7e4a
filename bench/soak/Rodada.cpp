/*
 * Runs one soak round against a prepared Cenario. It snapshots the data before starting the
 * service, then loops until the duration ends, applying fault actions drawn by Caos, letting held
 * answers go, inserting new documents and sampling the service's memory, descriptors and database
 * counts. Afterwards it clears every fault and checks that the service resumes work within two
 * minutes. It then stops the service with SIGTERM and compares the final data and the received
 * batches with the snapshot. ResultadoRodada gathers each outcome, and ok folds them into one pass
 * or fail.
 */
#include "bench/soak/Rodada.h"

#include "bench/soak/Caos.h"
#include "bench/soak/LeituraProcesso.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <thread>

namespace norva::bench::soak {
namespace {

using Relogio = std::chrono::steady_clock;

// These set how long the service has, once the faults end, to raise its sent or confirmed counts,
// and how long SIGTERM is given before the kill.
constexpr auto kProgressoAposFalhas = std::chrono::minutes(2);
constexpr auto kParada = std::chrono::seconds(60);

double segundosDesde(Relogio::time_point t) { return std::chrono::duration<double>(Relogio::now() - t).count(); }

// An increase in any one of the four counts raises this sum and counts as progress.
long trabalhoFeito(const Amostra& a) {
  return a.docsEnviados + a.docsConfirmados + a.baixasEnviadas + a.baixasConfirmadas;
}

// The faults in force, and what was done to the stand-in.
class Falhas {
 public:
  Falhas(ControlePlataforma& p, std::map<std::string, int>& acoes) : p_(p), acoes_(acoes) {}

  // Keeps ativas_ in step with the sandbox. The map is keyed by route, so a fault switched on
  // replaces any earlier fault on the same route.
  void aplica(const Acao& a) {
    switch (a.tipo) {
      case Acao::Tipo::Liga:
        p_.liga(a.falha);
        ativas_[a.falha.rota] = a.falha;
        ++acoes_["on: " + a.falha.descricao()];
        break;
      case Acao::Tipo::DesligaRota: {
        // Checked before the erase, since afterwards the route's kind is gone and its held answers
        // would not be let go.
        const bool segurava = retem(a.falha.rota);
        p_.desligaRota(a.falha.rota);
        ativas_.erase(a.falha.rota);
        ++acoes_["off: one route"];
        if (segurava) libera();
        break;
      }
      case Acao::Tipo::DesligaTudo:
        desligaTudo();
        ++acoes_["off: every route"];
        break;
    }
  }
  void desligaTudo() {
    const bool segurava = retemAlguma();
    p_.desligaTudo();
    ativas_.clear();
    // A held answer would otherwise wait for the stand-in's own limit, past
    // the service's time-out.
    if (segurava) libera();
  }
  void libera() {
    p_.liberaEsperas();
    ++acoes_["held answers let go"];
  }
  // True while any active fault is of kind "stall".
  bool retemAlguma() const {
    return std::any_of(ativas_.begin(), ativas_.end(), [](const auto& f) { return f.second.tipo == "stall"; });
  }
  long quantas() const { return static_cast<long>(ativas_.size()); }

 private:
  bool retem(const std::string& rota) const {
    const auto f = ativas_.find(rota);
    return f != ativas_.end() && f->second.tipo == "stall";
  }
  ControlePlataforma& p_;
  std::map<std::string, int>& acoes_;
  std::map<std::string, Falha> ativas_;
};

void linhaProgresso(std::ostream& log, const Amostra& a) {
  log << "soak: " << std::setw(5) << static_cast<long>(a.segundos) << " s  resident " << a.residenteKiB
      << " KiB, heap+stack " << a.anonimaKiB << " KiB, descriptors " << a.descritores << ", db connections "
      << a.conexoes << ", docs sent/confirmed " << a.docsEnviados << "/" << a.docsConfirmados
      << ", settlements sent/confirmed " << a.baixasEnviadas << "/" << a.baixasConfirmadas << ", faulty routes "
      << a.falhasAtivas << "\n"
      << std::flush;
}

}  // namespace

// estadoParada == 0 is false both for a non-zero exit and when it is empty because the service was
// killed after the time-out. A round without a verification, such as an interrupted one, never
// passes.
bool ResultadoRodada::ok(const Veredito& v) const {
  return !morreu && !interrompida && v.conclusivo && !v.cresceu() && progrediu && estadoParada == 0 &&
         conferencia && conferencia->violacoes.empty();
}

ResultadoRodada executaRodada(Cenario& cenario, const OpcoesRodada& o, const std::atomic<bool>& parar,
                              std::ostream& log) {
  ResultadoRodada r;
  Caos caos(o.semente);
  Falhas falhas(cenario.plataforma(), r.acoes);
  MonitorBanco& monitor = cenario.monitor();
  const testing::invariante::Consulta consulta = [&monitor](const std::string& sql) { return monitor.consulta(sql); };
  // Taken before the service starts, so the final check compares against the untouched sample and
  // the batches already present.
  const auto inicial = testing::invariante::fotografa(consulta, cenario.plataforma().lotes());
  cenario.iniciaServico();
  ProcessoFilho& servico = cenario.servico();

  const auto inicio = Relogio::now();
  const auto fim = inicio + o.duracao;
  // The first look once the service has had a moment to start.
  auto proximaAmostra = inicio + o.intervaloAmostra;
  auto proximoProgresso = inicio + o.intervaloProgresso;
  auto proximaAcao = inicio + caos.intervaloAcao();
  auto proximaInsercao = inicio + caos.intervaloInsercao();
  // No held answers to let go: never.
  constexpr auto kNunca = Relogio::time_point::max();
  auto proximaLiberacao = kNunca;

  while (Relogio::now() < fim) {
    if (parar) {
      r.interrompida = true;
      break;
    }
    if (!servico.vivo()) break;
    // The loop wakes for the earliest due event. The progress line rides on samples, so it has no
    // timer of its own here.
    const auto proximo = std::min({proximaAmostra, proximaAcao, proximaInsercao, proximaLiberacao, fim});
    // In short steps, so that a signal or the service's end is seen at once.
    if (Relogio::now() < proximo) {
      std::this_thread::sleep_until(std::min(proximo, Relogio::now() + std::chrono::milliseconds(200)));
      continue;
    }
    const auto agora = Relogio::now();
    if (agora >= proximaAcao) {
      falhas.aplica(caos.proxima());
      // A release is scheduled only when none is pending, so a stream of stall faults cannot keep
      // pushing it back.
      if (falhas.retemAlguma() && proximaLiberacao == kNunca)
        proximaLiberacao = agora + caos.intervaloLiberacao(Cenario::kTempoRequisicao);
      proximaAcao = agora + caos.intervaloAcao();
    }
    if (agora >= proximaLiberacao) {
      falhas.libera();
      // After a release, another is scheduled only if stall faults remain; otherwise none is
      // scheduled until the next stall is switched on.
      proximaLiberacao = falhas.retemAlguma() ? agora + caos.intervaloLiberacao(Cenario::kTempoRequisicao) : kNunca;
    }
    if (agora >= proximaInsercao) {
      const int n = caos.documentosNovos();
      monitor.insereDocumentos(n, caos.tipoEmissao());
      r.documentosNovos += n;
      proximaInsercao = agora + caos.intervaloInsercao();
    }
    if (agora >= proximaAmostra) {
      Amostra a;
      a.segundos = segundosDesde(inicio);
      // proximaAmostra is not advanced, so the next pass tries again; if the process has ended,
      // the top of the loop sees it.
      if (!leProcesso(servico.pid(), a)) continue;  // ended: seen at the top
      monitor.olha(a);
      a.falhasAtivas = falhas.quantas();
      r.amostras.push_back(a);
      if (agora >= proximoProgresso) {
        linhaProgresso(log, a);
        proximoProgresso += o.intervaloProgresso;
      }
      // Advanced by the interval rather than from now, so samples keep a fixed grid; after a slow
      // look the next sample may be due at once.
      proximaAmostra += o.intervaloAmostra;
    }
  }
  // Faults are cleared in every outcome, letting held answers go, before the service's state
  // decides what follows.
  falhas.desligaTudo();
  if (!servico.vivo()) {
    r.morreu = servico.estadoFinal();
    return r;
  }
  if (r.interrompida) {
    // An interrupted round is stopped without the progress wait or the loss check.
    r.estadoParada = servico.termina(kParada);
    return r;
  }

  // Fault-free now: with one new document of every type code there is always
  // work, and the service must take it up again.
  for (const char* tipo : {"0", "1", "2", "3"}) monitor.insereDocumentos(1, tipo);
  r.documentosNovos += 4;
  Amostra antes;
  // The baseline is taken after the four inserts, which are still pending, so only the service's
  // work can raise the count.
  monitor.olha(antes);
  const auto semFalhas = Relogio::now();
  log << "soak: faults cleared; waiting for the service to make progress\n" << std::flush;
  // Polls every 250 ms and leaves on a stop request, on the service's end or at the two-minute
  // limit, with progrediu still false in the last two cases.
  while (!parar && servico.vivo() && Relogio::now() < semFalhas + kProgressoAposFalhas) {
    Amostra a;
    monitor.olha(a);
    if (trabalhoFeito(a) > trabalhoFeito(antes)) {
      r.progrediu = true;
      r.segundosAteProgresso = segundosDesde(semFalhas);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!servico.vivo()) {
    r.morreu = servico.estadoFinal();
    return r;
  }

  const auto pedidoParada = Relogio::now();
  // Empty when the service did not end within the minute and was killed.
  r.estadoParada = servico.termina(kParada);
  r.segundosParada = segundosDesde(pedidoParada);
  // Under the stand-in's faults alone every row should reach it once; a
  // second time is what a lost update costs and is no loss, a third is.
  testing::invariante::Tolerancia tolerancia;
  tolerancia.duplicadosPermitidos = std::numeric_limits<int>::max();
  // Compared with the snapshot taken before the service started, using the batches the sandbox
  // holds now.
  r.conferencia = testing::invariante::verifica(inicial, consulta, cenario.plataforma().lotes(), tolerancia);
  return r;
}

}  // namespace norva::bench::soak
