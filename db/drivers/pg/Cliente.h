#pragma once
// libpq, as the PostgreSQL driver holds it: every handle in a unique_ptr
// with its deleter, the turning of libpq's errors into EDatabaseError, and
// the wait on the connection's socket with a deadline of the driver's own.
// Only this driver's own files include this header.
#include "db/EDatabaseError.h"

#ifdef _WIN32
#include "db/drivers/pg/LibpqCarregada.h"
#else
#include <libpq-fe.h>
#endif

#include <chrono>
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

// The error of a connection that could not be opened: the server's own
// SQLSTATE when it refused (28P01 wrong password, 3D000 no such database...),
// 08001 when it could not be reached. Reads a message that libpq wrote with
// the verbose error setting, which is how the server's code reaches it; the
// message raised reads as libpq's default one.
EDatabaseError erroDeConexao(const std::string& mensagemVerbosa);

// SQLSTATE of a statement cancelled by statement_timeout.
inline constexpr const char* kQueryCanceled = "57014";
// SQLSTATE of a connection that broke, or that the driver gave up on.
inline constexpr const char* kConexaoFalhou = "08006";
// SQLSTATE of work that a failed transaction took with it.
inline constexpr const char* kTransacaoFalhou = "25P02";

using Relogio = std::chrono::steady_clock;

// Waits until libpq's socket is ready for what `eventos` asks (poll events)
// or `prazo` passes; false when the deadline came first. A socket libpq no
// longer has counts as ready, so that libpq itself reports the failure.
bool aguarda(PGconn* c, short eventos, Relogio::time_point prazo);

}  // namespace norva::db::drivers::pg
