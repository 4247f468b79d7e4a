#pragma once
// libpq, as the PostgreSQL driver holds it: every handle in a unique_ptr
// with its deleter, and the turning of libpq's errors into EDatabaseError.
// Only this driver's own files include this header.
#include "db/EDatabaseError.h"

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace norva::db::drivers::pg {

struct FechaConexao {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
struct LimpaResultado {
  void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using ConexaoPtr = std::unique_ptr<PGconn, FechaConexao>;
using ResultadoPtr = std::unique_ptr<PGresult, LimpaResultado>;

// The error of a failed statement (`r` may be null when libpq gave no result).
EDatabaseError erro(PGconn* c, const PGresult* r, const std::string& sql);

// SQLSTATE of a statement cancelled by statement_timeout.
inline constexpr const char* kQueryCanceled = "57014";

}  // namespace norva::db::drivers::pg
