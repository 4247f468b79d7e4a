// A soak run of the service as a process: norva-integra run, with a
// one-second interval, on a throwaway ERP database of 1,000 documents and
// their settlements, against the platform stand-in as a process whose routes
// fail at random (statuses 500, 503 and 429, malformed JSON, answers held
// back but never past the service's time-out), with new pending documents
// arriving now and then. Every few seconds it looks at the service's resident
// memory, open descriptors and database sessions, and at the documents and
// settlements sent and confirmed. At the end, with the faults gone, the
// service must make progress again and stop cleanly, and no row may be lost
// or sent more than twice.
//
// Run with the servers of scripts/test:
//   source scripts/servers.d/postgres.sh; source scripts/servers.d/firebird.sh
//   build/bench/soak/soak_bench --seconds 1800 [--database PG|FB] [--seed N]
//
// Exit status: 0 flat and nothing lost; 1 a measure grew, the service died,
// stalled or did not stop cleanly, something was lost, or too few samples to
// judge; 2 the run could not be set up; 64 a usage error.
#include "bench/soak/Cenario.h"
#include "bench/soak/Relatorio.h"
#include "bench/soak/Rodada.h"
#include "tests/db/Backends.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

using namespace norva::bench::soak;

constexpr const char* kUso =
    "usage: soak_bench [--seconds N] [--database PG|FB] [--seed N] [--documents N] [--sample-every SECONDS]\n"
    "                  [--warm-up SECONDS] [--program PATH]\n"
    "  --seconds       how long the faults go on (default 1800)\n"
    "  --database      PG: the PostgreSQL test server (default); FB: the Firebird test server\n"
    "  --seed          the seed of the faults and new documents (default 1)\n"
    "  --documents     documents in the sample (default 1000)\n"
    "  --sample-every  seconds between looks at the service (default: the run / 120, 1 to 10)\n"
    "  --warm-up       seconds left out of the verdict (default: the run / 10, 10 to 180)\n"
    "  --program       the norva-integra to soak (default: the one built beside this program)\n";

std::atomic<bool> pedidoParada{false};

struct Opcoes {
  long segundos = 1800;
  std::string banco = "PG";
  long semente = 1;
  long documentos = 1000;
  long amostraCada = 0;  // 0: from the length of the run
  long aquecimento = -1;  // -1: from the length of the run
  std::string programa = NORVA_PROGRAMA;
};

long numeroPositivo(const std::string& opcao, const std::string& valor, long minimo) {
  std::size_t fim = 0;
  long n = 0;
  try {
    n = std::stol(valor, &fim);
  } catch (const std::exception&) {
    fim = 0;
  }
  if (fim != valor.size() || valor.empty() || n < minimo)
    throw std::invalid_argument(opcao + " needs a whole number of at least " + std::to_string(minimo));
  return n;
}

Opcoes leOpcoes(int argc, char** argv) {
  Opcoes o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") throw std::invalid_argument("");
    if (i + 1 >= argc) throw std::invalid_argument("unknown option or missing value: " + a);
    const std::string v = argv[++i];
    if (a == "--seconds") o.segundos = numeroPositivo(a, v, 1);
    else if (a == "--database") o.banco = v;
    else if (a == "--seed") o.semente = numeroPositivo(a, v, 0);
    else if (a == "--documents") o.documentos = numeroPositivo(a, v, 8);
    else if (a == "--sample-every") o.amostraCada = numeroPositivo(a, v, 1);
    else if (a == "--warm-up") o.aquecimento = numeroPositivo(a, v, 0);
    else if (a == "--program") o.programa = v;
    else throw std::invalid_argument("unknown option " + a);
  }
  if (o.banco != "PG" && o.banco != "FB") throw std::invalid_argument("--database is PG or FB");
  return o;
}

OpcoesRodada opcoesRodada(const Opcoes& o) {
  OpcoesRodada r;
  r.duracao = std::chrono::seconds(o.segundos);
  r.intervaloAmostra = std::chrono::seconds(o.amostraCada > 0 ? o.amostraCada : std::clamp(o.segundos / 120, 1L, 10L));
  r.aquecimento = std::chrono::seconds(o.aquecimento >= 0 ? o.aquecimento : std::clamp(o.segundos / 10, 10L, 180L));
  r.semente = static_cast<std::uint32_t>(o.semente);
  r.intervaloProgresso = std::chrono::seconds(std::clamp(o.segundos / 30, 10L, 60L));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Opcoes o;
  try {
    o = leOpcoes(argc, argv);
  } catch (const std::invalid_argument& e) {
    if (std::strlen(e.what()) > 0) std::cerr << "soak_bench: " << e.what() << "\n";
    std::cerr << kUso;
    return std::strlen(e.what()) > 0 ? 64 : 0;
  }
  // A signal ends the run in order: the service is stopped as its service
  // manager would, the database dropped, the folder removed.
  struct sigaction acao {};
  acao.sa_handler = [](int) { pedidoParada = true; };
  ::sigaction(SIGINT, &acao, nullptr);
  ::sigaction(SIGTERM, &acao, nullptr);

  const OpcoesRodada opcoes = opcoesRodada(o);
  const auto& backend = o.banco == "PG" ? norva::testing::backendPG() : norva::testing::backendFBServidor();
  try {
    Cenario cenario(backend, static_cast<int>(o.documentos), Programas{o.programa, NORVA_PLATAFORMA}, std::cout);
    cenario.iniciaServico();
    std::cout << "soak: norva-integra run for " << o.segundos << " s on " << backend.nome << ", seed " << o.semente
              << ", a look every " << opcoes.intervaloAmostra.count() / 1000 << " s\n"
              << std::flush;
    const ResultadoRodada r = executaRodada(cenario, opcoes, pedidoParada, std::cout);
    const Veredito v = julga(r.amostras, static_cast<double>(opcoes.aquecimento.count()));
    imprimeEvolucao(std::cout, r.amostras);
    imprimeVeredito(std::cout, v, static_cast<double>(opcoes.aquecimento.count()));
    imprimeRodada(std::cout, r);
    const bool ok = r.ok(v);
    std::cout << "\nverdict: " << (!v.conclusivo ? "inconclusive" : v.cresceu() ? "GROWING" : "flat") << "\n"
              << "result: " << (ok ? "ok" : "FAILED") << "\n";
    if (!ok) std::cout << cenario.ultimasPalavras();
    std::cout << std::flush;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "soak_bench: " << e.what() << "\n";
    return 2;
  }
}
