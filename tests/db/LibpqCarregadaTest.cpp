// The run-time loaded libpq of the Windows build, checked on Linux against
// the real library: our constants must be libpq's, and every entry point we
// resolve must be the library's function of that name. A wrong value or
// name here would build cleanly on Windows and misbehave only there.
#include <libpq-fe.h>

// libpq's error fields are macros, which would rewrite our names of them.
constexpr int kLibpqSqlstate = PG_DIAG_SQLSTATE;
// These values are read while libpq's macros still exist. After the #undef below, the driver's
// header can declare its own names PG_DIAG_SQLSTATE and the others, and the static_asserts further
// down compare the two.
constexpr int kLibpqMensagem = PG_DIAG_MESSAGE_PRIMARY;
constexpr int kLibpqDetalhe = PG_DIAG_MESSAGE_DETAIL;
#undef PG_DIAG_SQLSTATE
#undef PG_DIAG_MESSAGE_PRIMARY
#undef PG_DIAG_MESSAGE_DETAIL

#include "db/drivers/pg/LibpqCarregada.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva::db::drivers::pg {
namespace {

// Each enumerator of pg:: must equal libpq's of the same name, compared as int. A mismatch stops
// the build with the name as the message instead of failing a test.
#define NORVA_IGUAL(nome) static_assert(static_cast<int>(pg::nome) == static_cast<int>(::nome), #nome)
NORVA_IGUAL(CONNECTION_OK);
NORVA_IGUAL(CONNECTION_BAD);
NORVA_IGUAL(PGRES_POLLING_FAILED);
NORVA_IGUAL(PGRES_POLLING_READING);
NORVA_IGUAL(PGRES_POLLING_WRITING);
NORVA_IGUAL(PGRES_POLLING_OK);
NORVA_IGUAL(PGRES_EMPTY_QUERY);
NORVA_IGUAL(PGRES_COMMAND_OK);
NORVA_IGUAL(PGRES_TUPLES_OK);
NORVA_IGUAL(PGRES_BAD_RESPONSE);
NORVA_IGUAL(PGRES_NONFATAL_ERROR);
NORVA_IGUAL(PGRES_FATAL_ERROR);
// The pipeline results are listed too, since the table resolves the pipeline entry points checked
// below.
NORVA_IGUAL(PGRES_PIPELINE_SYNC);
NORVA_IGUAL(PGRES_PIPELINE_ABORTED);
NORVA_IGUAL(PQTRANS_IDLE);
NORVA_IGUAL(PQTRANS_ACTIVE);
NORVA_IGUAL(PQTRANS_INTRANS);
NORVA_IGUAL(PQTRANS_INERROR);
NORVA_IGUAL(PQTRANS_UNKNOWN);
NORVA_IGUAL(PQERRORS_TERSE);
NORVA_IGUAL(PQERRORS_DEFAULT);
NORVA_IGUAL(PQERRORS_VERBOSE);
#undef NORVA_IGUAL
static_assert(pg::PG_DIAG_SQLSTATE == kLibpqSqlstate);
static_assert(pg::PG_DIAG_MESSAGE_PRIMARY == kLibpqMensagem);
static_assert(pg::PG_DIAG_MESSAGE_DETAIL == kLibpqDetalhe);
// Oid is passed through parameter type arrays, so its width must match as well as its values.
static_assert(sizeof(pg::Oid) == sizeof(::Oid));

// Turns any function pointer into void*, so entries of different signatures fit in one table of
// cases. POSIX requires this conversion to work.
template <typename F>
void* endereco(F f) {
  return reinterpret_cast<void*>(f);
}

TEST(LibpqCarregada, CadaFuncaoResolvidaEAFuncaoDaBiblioteca) {
  // libpq() gives the table of entry points resolved at run time. Each one must be the very
  // address of the function this test links directly.
  const ApiLibpq& a = libpq();
  struct Caso {
    const char* nome;
    void* nossa;
    void* dela;
  };
  // Every entry point of the table appears here once, each paired with libpq's own function of the
  // same name.
  const std::vector<Caso> casos = {
      {"PQconnectStartParams", endereco(a.PQconnectStartParams), endereco(&::PQconnectStartParams)},
      {"PQconnectPoll", endereco(a.PQconnectPoll), endereco(&::PQconnectPoll)},
      {"PQstatus", endereco(a.PQstatus), endereco(&::PQstatus)},
      {"PQtransactionStatus", endereco(a.PQtransactionStatus), endereco(&::PQtransactionStatus)},
      {"PQparameterStatus", endereco(a.PQparameterStatus), endereco(&::PQparameterStatus)},
      {"PQerrorMessage", endereco(a.PQerrorMessage), endereco(&::PQerrorMessage)},
      {"PQsocket", endereco(a.PQsocket), endereco(&::PQsocket)},
      {"PQfinish", endereco(a.PQfinish), endereco(&::PQfinish)},
      {"PQsetErrorVerbosity", endereco(a.PQsetErrorVerbosity), endereco(&::PQsetErrorVerbosity)},
      {"PQsetNoticeReceiver", endereco(a.PQsetNoticeReceiver), endereco(&::PQsetNoticeReceiver)},
      {"PQsetnonblocking", endereco(a.PQsetnonblocking), endereco(&::PQsetnonblocking)},
      {"PQflush", endereco(a.PQflush), endereco(&::PQflush)},
      {"PQconsumeInput", endereco(a.PQconsumeInput), endereco(&::PQconsumeInput)},
      {"PQisBusy", endereco(a.PQisBusy), endereco(&::PQisBusy)},
      {"PQgetResult", endereco(a.PQgetResult), endereco(&::PQgetResult)},
      {"PQsendQuery", endereco(a.PQsendQuery), endereco(&::PQsendQuery)},
      {"PQsendQueryParams", endereco(a.PQsendQueryParams), endereco(&::PQsendQueryParams)},
      {"PQenterPipelineMode", endereco(a.PQenterPipelineMode), endereco(&::PQenterPipelineMode)},
      {"PQexitPipelineMode", endereco(a.PQexitPipelineMode), endereco(&::PQexitPipelineMode)},
      {"PQpipelineSync", endereco(a.PQpipelineSync), endereco(&::PQpipelineSync)},
      {"PQresultStatus", endereco(a.PQresultStatus), endereco(&::PQresultStatus)},
      {"PQresultErrorMessage", endereco(a.PQresultErrorMessage), endereco(&::PQresultErrorMessage)},
      {"PQresultErrorField", endereco(a.PQresultErrorField), endereco(&::PQresultErrorField)},
      {"PQntuples", endereco(a.PQntuples), endereco(&::PQntuples)},
      {"PQnfields", endereco(a.PQnfields), endereco(&::PQnfields)},
      {"PQfname", endereco(a.PQfname), endereco(&::PQfname)},
      {"PQftype", endereco(a.PQftype), endereco(&::PQftype)},
      {"PQfmod", endereco(a.PQfmod), endereco(&::PQfmod)},
      {"PQgetvalue", endereco(a.PQgetvalue), endereco(&::PQgetvalue)},
      {"PQgetisnull", endereco(a.PQgetisnull), endereco(&::PQgetisnull)},
      {"PQgetlength", endereco(a.PQgetlength), endereco(&::PQgetlength)},
      {"PQcmdStatus", endereco(a.PQcmdStatus), endereco(&::PQcmdStatus)},
      {"PQclear", endereco(a.PQclear), endereco(&::PQclear)},
  };
  // EXPECT rather than ASSERT, so every mismatch is reported with its name in one run.
  for (const auto& c : casos) EXPECT_EQ(c.nossa, c.dela) << c.nome;
}

TEST(LibpqCarregada, ConexaoRecusadaPassaPelasDeclaracoes) {
  // A connection that cannot open, driven through our declarations only:
  // the answers must read as libpq's (a wrong signature garbles them).
  const char* chaves[] = {"host", "port", "connect_timeout", nullptr};
  const char* valores[] = {"/norva-pasta-inexistente", "1", "2", nullptr};
  // Passing 0 for expand_dbname keeps the values from being parsed as a connection string.
  PGconn* c = pg::PQconnectStartParams(chaves, valores, 0);
  ASSERT_NE(c, nullptr);
  // Polling starts from PGRES_POLLING_WRITING, the state libpq expects for a new connection.
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  // This polls at most 100 times without waiting on the socket, stopping as soon as the status is
  // FAILED or OK.
  for (int i = 0; i < 100 && st != PGRES_POLLING_FAILED && st != PGRES_POLLING_OK; ++i) st = pg::PQconnectPoll(c);
  // The attempt must end as failed, and not stay pending or turn into a connection.
  EXPECT_EQ(st, PGRES_POLLING_FAILED);
  EXPECT_EQ(pg::PQstatus(c), CONNECTION_BAD);
  // The message names the missing folder, which shows that PQerrorMessage returned libpq's own
  // text through our declaration.
  EXPECT_NE(std::string(pg::PQerrorMessage(c)).find("norva-pasta-inexistente"), std::string::npos)
      << pg::PQerrorMessage(c);
  // A PGconn is freed with PQfinish even when it never connected.
  pg::PQfinish(c);
}

}  // namespace
}  // namespace norva::db::drivers::pg
