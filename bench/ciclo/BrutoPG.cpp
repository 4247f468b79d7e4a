/*
 * Replays captured PostgreSQL connections with libpq alone. Connections and results are held in
 * unique_ptrs whose deleters call PQfinish and PQclear, so a throw from any step still frees them.
 */
#include "bench/ciclo/Bruto.h"

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norva::bench {
namespace {

// ---- PostgreSQL ----

struct FechaPG {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct LimpaPG {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultadoPG = std::unique_ptr<PGresult, LimpaPG>;

// Any status other than the expected one throws with the server's message; the result is freed as
// the exception leaves.
ResultadoPG exigePG(PGconn* c, const std::string& sql, ExecStatusType esperado) {
  ResultadoPG r(PQexec(c, sql.c_str()));
  if (PQresultStatus(r.get()) != esperado)
    throw std::runtime_error("bruto PG: " + sql + ": " + PQresultErrorMessage(r.get()));
  return r;
}

std::unique_ptr<PGconn, FechaPG> conectaPG(const ConexaoCapturada& cc) {
  std::vector<const char*> chaves, valores;
  for (const auto& [k, v] : cc.parametrosPG) {
    chaves.push_back(k.c_str());
    valores.push_back(v.c_str());
  }
  // libpq reads the keyword and value arrays up to a null entry; the pointers borrow the strings
  // of cc.
  chaves.push_back(nullptr);
  valores.push_back(nullptr);
  std::unique_ptr<PGconn, FechaPG> c(PQconnectdbParams(chaves.data(), valores.data(), 0));
  // On failure the connection object is still owned by c, so the throw frees it after its message
  // is read.
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(std::string("bruto PG: ") + PQerrorMessage(c.get()));
  return c;
}

}  // namespace

void conexaoBrutaPG(const ConexaoCapturada& cc) {
  const auto c = conectaPG(cc);
  exigePG(c.get(), "BEGIN ISOLATION LEVEL READ COMMITTED", PGRES_COMMAND_OK);
  for (const auto& sql : cc.selecoes) {
    ResultadoPG r = exigePG(c.get(), sql, PGRES_TUPLES_OK);
    // The pass looks at whether a row came, and at the first row's values.
    if (PQntuples(r.get()) > 0) {
      for (int i = 0; i < PQnfields(r.get()); ++i) {
        std::string v(PQgetvalue(r.get(), 0, i), static_cast<std::size_t>(PQgetlength(r.get(), 0, i)));
        (void)v;
      }
    }
  }
  // Closing ends the session, and with it the open transaction.
}

void alteracoesBrutasPG(const ConexaoCapturada& cc) {
  const auto c = conectaPG(cc);
  // No BEGIN is sent, so each change commits on its own as it runs.
  for (const auto& sql : cc.alteracoes) exigePG(c.get(), sql, PGRES_COMMAND_OK);
}

std::shared_ptr<void> seguraConexaoPG(const ConexaoCapturada& cc) { return conectaPG(cc); }

}  // namespace norva::bench
