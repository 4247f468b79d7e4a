// Translation of each of the system's own statements for each kind it is sent
// to, and the cached path: the same text again on the same query.
// Target: median under 20 us per statement, under 1 us from the cache.
#include <benchmark/benchmark.h>

#include "db/translate/Traducao.h"
#include "tests/translate/SistemaStatements.h"

namespace {

using norva::db::traducao::CacheTraducao;
using norva::db::traducao::traduz;

void registra() {
  for (const norva::testes::StatementSistema& s : norva::testes::statementsDoSistema()) {
    for (const std::string& tipo : s.tipos) {
      benchmark::RegisterBenchmark(("traduz/" + tipo + "/" + s.nome).c_str(), [s, tipo](benchmark::State& estado) {
        for (auto _ : estado) benchmark::DoNotOptimize(traduz(s.texto, tipo, nullptr));
      });
      benchmark::RegisterBenchmark(("cache/" + tipo + "/" + s.nome).c_str(), [s, tipo](benchmark::State& estado) {
        CacheTraducao cache;
        cache.traduz(s.texto, tipo, nullptr);
        for (auto _ : estado) benchmark::DoNotOptimize(cache.traduz(s.texto, tipo, nullptr));
      });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registra();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
