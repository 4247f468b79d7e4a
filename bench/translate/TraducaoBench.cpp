// Translation timings in one run:
//  1. per-KB scaling: for each pass whose work grows with the statement, and
//     for a mix of all of them, the time per KB of statements of 1 KB, 10 KB,
//     100 KB and 1 MB, and its ratio to the time per KB at 1 KB (a pass that
//     scans once stays near 1; goal: under 2);
//  2. every statement the system sends (the integration cycle's and the
//     document flows'), translated afresh (goal: under 7 us each) and from the
//     query's cache.
//
//   norva_translate_bench [--max-kb=N] [--filter=TEXT] [--system-only]
//                         [--os-memory] [--dump=DIR] [--only=N]
//     --max-kb       largest statement of the scaling table (default 1024)
//     --filter       only the scaling cases whose name holds TEXT
//     --system-only  no scaling table
//     --os-memory    memory freed goes back to the system as the C library
//                    decides (by default it stays in the process: see main)
//     --dump         writes the system's statements to DIR (N.sql, and
//                    list.tsv: number, kind, name) and stops
//     --only         times only the system's statement number N (one line,
//                    uncached us); for bench/translate/compare
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/translate/Escala.h"
#include "bench/translate/Medida.h"
#include "bench/translate/StatementsFluxos.h"
#include "db/translate/Traducao.h"
#include "tests/translate/SistemaStatements.h"

namespace {

using norva::db::traducao::CacheTraducao;

// The cases name their kind by its driver id, as the output shows it.
std::string traduz(const std::string& sql, const std::string& driverId, norva::db::traducao::Catalogo* catalogo) {
  return norva::db::traducao::traduz(sql, *norva::db::tipoDoDriverId(driverId), catalogo);
}

struct Argumentos {
  std::size_t maxKb = 1024;
  std::string filtro;
  bool soSistema = false;
  bool memoriaDoSistema = false;
  std::string pastaDump;
  std::optional<std::size_t> so;
};

Argumentos le(int argc, char** argv) {
  Argumentos a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view v(argv[i]);
    if (v.rfind("--max-kb=", 0) == 0) a.maxKb = std::strtoull(argv[i] + 9, nullptr, 10);
    else if (v.rfind("--filter=", 0) == 0) a.filtro = std::string(v.substr(9));
    else if (v == "--system-only") a.soSistema = true;
    else if (v == "--os-memory") a.memoriaDoSistema = true;
    else if (v.rfind("--dump=", 0) == 0) a.pastaDump = std::string(v.substr(7));
    else if (v.rfind("--only=", 0) == 0) a.so = std::strtoull(argv[i] + 7, nullptr, 10);
    else {
      std::fprintf(stderr, "usage: %s [--max-kb=N] [--filter=TEXT] [--system-only] [--os-memory] [--dump=DIR] [--only=N]\n", argv[0]);
      std::exit(2);
    }
  }
  return a;
}

bool escala(const Argumentos& a) {
  std::vector<std::size_t> kbs;
  for (std::size_t kb : {1, 10, 100, 1024}) {
    if (kb <= a.maxKb) kbs.push_back(kb);
  }
  std::printf("Per-KB translation time (us/KB) and its ratio to 1 KB\n");
  std::printf("%-16s %-4s", "construct", "kind");
  for (std::size_t kb : kbs) std::printf(" %10s %6s", (std::to_string(kb) + " KB").c_str(), "ratio");
  std::printf("  %10s\n", "largest ms");
  bool plano = true;
  for (const norva::bench::CasoEscala& caso : norva::bench::casosEscala()) {
    if (!a.filtro.empty() && (caso.nome + " " + caso.tipo).find(a.filtro) == std::string::npos) continue;
    std::printf("%-16s %-4s", caso.nome.c_str(), caso.tipo.c_str());
    double base = 0;
    double ultimo = 0;
    for (std::size_t kb : kbs) {
      const std::string sql = norva::bench::statementDeTamanho(caso, kb * 1024);
      ultimo = norva::bench::microssegundos([&] { return traduz(sql, caso.tipo, nullptr); });
      const double porKb = ultimo / (static_cast<double>(sql.size()) / 1024.0);
      if (base == 0) base = porKb;
      const double razao = porKb / base;
      plano = plano && razao <= 2.0;
      std::printf(" %10.1f %5.2fx", porKb, razao);
      std::fflush(stdout);
    }
    std::printf("  %10.2f\n", ultimo / 1000.0);
  }
  std::printf("%s\n\n", plano ? "every ratio within 2x" : "SOME RATIO ABOVE 2x");
  return plano;
}

struct CasoSistema {
  std::string nome, tipo, texto;
};

// Every statement the system sends, for each kind it is sent to.
std::vector<CasoSistema> casosDoSistema() {
  std::vector<CasoSistema> casos;
  for (const norva::testes::StatementSistema& s : norva::testes::statementsDoSistema()) {
    for (const norva::db::TipoBanco t : s.tipos) casos.push_back({s.nome, std::string(norva::db::driverId(t)), s.texto});
  }
  for (const norva::bench::StatementFluxo& s : norva::bench::statementsDosFluxos()) {
    for (const norva::db::TipoBanco t : norva::db::kTiposBanco) {
      casos.push_back({"flow: " + s.nome, std::string(norva::db::driverId(t)), s.texto});
    }
  }
  return casos;
}

bool grava(const std::string& pasta) {
  const std::vector<CasoSistema> casos = casosDoSistema();
  std::ofstream lista(pasta + "/list.tsv");
  for (std::size_t i = 0; i < casos.size(); ++i) {
    std::ofstream(pasta + "/" + std::to_string(i) + ".sql", std::ios::binary) << casos[i].texto;
    lista << i << '\t' << casos[i].tipo << '\t' << casos[i].nome << '\n';
  }
  return static_cast<bool>(lista);
}

bool sistema() {
  const std::vector<CasoSistema> casos = casosDoSistema();
  std::printf("The system's statements (us per translation)\n");
  std::printf("%-52s %-4s %6s %10s %8s\n", "statement", "kind", "bytes", "uncached", "cached");
  double pior = 0;
  for (const CasoSistema& c : casos) {
    const double fresca = norva::bench::microssegundos([&] { return traduz(c.texto, c.tipo, nullptr); });
    CacheTraducao cache;
    const norva::db::TipoBanco tipo = *norva::db::tipoDoDriverId(c.tipo);
    cache.traduz(c.texto, tipo, nullptr);
    const double guardada = norva::bench::microssegundos([&] { return cache.traduz(c.texto, tipo, nullptr).size(); });
    pior = std::max(pior, fresca);
    std::printf("%-52s %-4s %6zu %10.2f %8.3f\n", c.nome.substr(0, 52).c_str(), c.tipo.c_str(), c.texto.size(), fresca,
                guardada);
  }
  std::printf("slowest uncached: %.2f us (%s)\n", pior, pior < 7.0 ? "under 7 us" : "ABOVE 7 us");
  return pior < 7.0;
}

}  // namespace

int main(int argc, char** argv) {
  const Argumentos a = le(argc, argv);
  // Statements of a megabyte need buffers above the size from which the C
  // library maps memory afresh and hands it back on release: every call
  // would then pay the kernel's page faults for the same memory again (on a
  // virtual machine, as much as the translation itself), and the 1 MB column
  // would measure those. Kept in the process, the memory is reused, as in a
  // service that keeps translating.
  if (!a.memoriaDoSistema) {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  }
  if (!a.pastaDump.empty()) return grava(a.pastaDump) ? 0 : 1;
  if (a.so) {
    const std::vector<CasoSistema> casos = casosDoSistema();
    if (*a.so >= casos.size()) return 2;
    const CasoSistema& c = casos[*a.so];
    std::printf("%.3f\n", norva::bench::microssegundos([&] { return traduz(c.texto, c.tipo, nullptr); }));
    return 0;
  }
  const bool plano = a.soSistema || escala(a);
  const bool rapido = sistema();
  return plano && rapido ? 0 : 1;
}
