/*
 * Picks the sample's SQL dialect for a test backend and runs lists of commands, committing in
 * batches as it goes.
 */
#include "bench/comum/ComandosBanco.h"

#include "db/TIQuery.h"

namespace norva::bench {

amostra::Banco bancoDaAmostra(const testing::Backend& backend) {
  // Any driver other than "PG" maps to Firebird.
  return backend.driver == "PG" ? amostra::Banco::PostgreSQL : amostra::Banco::Firebird;
}

void executaEmFatias(db::TTIDatabase& banco, const std::vector<std::string>& comandos, std::size_t porCommit) {
  std::size_t n = 0;
  for (const auto& c : comandos) {
    db::TTIQuery q;
    q.SetDatabase(&banco);
    q.SQL().Add(c);
    q.ExecSQL();
    // Five commands with porCommit 2 commit after the second and the fourth, then once more at the
    // end.
    if (++n % porCommit == 0) banco.Commit();
  }
  banco.Commit();
}

}  // namespace norva::bench
