#pragma once
// libpq loaded at run time, for builds that do not link it (Windows: Debian
// has no Windows build to link against, and the service must run where no
// PostgreSQL client is installed). Our own declarations of the documented
// libpq calls and constants the driver uses, in the driver's namespace, so
// its code reads the same over the linked and the loaded library. Each call
// goes through the entry point resolved when the first connection opens.
#include <cstddef>

namespace norva::db::drivers::pg {

struct PGconn;
struct PGresult;
using Oid = unsigned int;

enum ConnStatusType : int { CONNECTION_OK = 0, CONNECTION_BAD = 1 };
enum PostgresPollingStatusType : int {
  PGRES_POLLING_FAILED = 0,
  PGRES_POLLING_READING = 1,
  PGRES_POLLING_WRITING = 2,
  PGRES_POLLING_OK = 3,
};
enum ExecStatusType : int {
  PGRES_EMPTY_QUERY = 0,
  PGRES_COMMAND_OK = 1,
  PGRES_TUPLES_OK = 2,
  PGRES_BAD_RESPONSE = 5,
  PGRES_NONFATAL_ERROR = 6,
  PGRES_FATAL_ERROR = 7,
  PGRES_PIPELINE_SYNC = 10,
  PGRES_PIPELINE_ABORTED = 11,
};
enum PGTransactionStatusType : int {
  PQTRANS_IDLE = 0,
  PQTRANS_ACTIVE = 1,
  PQTRANS_INTRANS = 2,
  PQTRANS_INERROR = 3,
  PQTRANS_UNKNOWN = 4,
};
enum PGVerbosity : int { PQERRORS_TERSE = 0, PQERRORS_DEFAULT = 1, PQERRORS_VERBOSE = 2 };

// Error fields, by the protocol's letters.
inline constexpr int PG_DIAG_SQLSTATE = 'C';
inline constexpr int PG_DIAG_MESSAGE_PRIMARY = 'M';
inline constexpr int PG_DIAG_MESSAGE_DETAIL = 'D';

using PQnoticeReceiver = void (*)(void* arg, const PGresult* res);

struct ApiLibpq {
  PGconn* (*PQconnectStartParams)(const char* const*, const char* const*, int);
  PostgresPollingStatusType (*PQconnectPoll)(PGconn*);
  ConnStatusType (*PQstatus)(const PGconn*);
  PGTransactionStatusType (*PQtransactionStatus)(const PGconn*);
  const char* (*PQparameterStatus)(const PGconn*, const char*);
  char* (*PQerrorMessage)(const PGconn*);
  int (*PQsocket)(const PGconn*);
  void (*PQfinish)(PGconn*);
  PGVerbosity (*PQsetErrorVerbosity)(PGconn*, PGVerbosity);
  PQnoticeReceiver (*PQsetNoticeReceiver)(PGconn*, PQnoticeReceiver, void*);
  int (*PQsetnonblocking)(PGconn*, int);
  int (*PQflush)(PGconn*);
  int (*PQconsumeInput)(PGconn*);
  int (*PQisBusy)(PGconn*);
  PGresult* (*PQgetResult)(PGconn*);
  int (*PQsendQuery)(PGconn*, const char*);
  int (*PQsendQueryParams)(PGconn*, const char*, int, const Oid*, const char* const*, const int*, const int*, int);
  int (*PQenterPipelineMode)(PGconn*);
  int (*PQexitPipelineMode)(PGconn*);
  int (*PQpipelineSync)(PGconn*);
  ExecStatusType (*PQresultStatus)(const PGresult*);
  char* (*PQresultErrorMessage)(const PGresult*);
  char* (*PQresultErrorField)(const PGresult*, int);
  int (*PQntuples)(const PGresult*);
  int (*PQnfields)(const PGresult*);
  char* (*PQfname)(const PGresult*, int);
  Oid (*PQftype)(const PGresult*, int);
  int (*PQfmod)(const PGresult*, int);
  char* (*PQgetvalue)(const PGresult*, int, int);
  int (*PQgetisnull)(const PGresult*, int, int);
  int (*PQgetlength)(const PGresult*, int, int);
  char* (*PQcmdStatus)(PGresult*);
  void (*PQclear)(PGresult*);
};

// The library's name on this platform.
const char* nomeBibliotecaLibpq();

// Loads the library (once per process; a failed load is tried again at the
// next connection) and resolves every entry point; raises EDatabaseError
// with kCodigoBiblioteca naming the library or the missing entry point.
const ApiLibpq& libpq();

// The calls, as the driver writes them. Only a connection that opened (so
// after the library loaded) reaches those past PQconnectStartParams.
inline PGconn* PQconnectStartParams(const char* const* k, const char* const* v, int e) {
  return libpq().PQconnectStartParams(k, v, e);
}
inline PostgresPollingStatusType PQconnectPoll(PGconn* c) { return libpq().PQconnectPoll(c); }
inline ConnStatusType PQstatus(const PGconn* c) { return libpq().PQstatus(c); }
inline PGTransactionStatusType PQtransactionStatus(const PGconn* c) { return libpq().PQtransactionStatus(c); }
inline const char* PQparameterStatus(const PGconn* c, const char* p) { return libpq().PQparameterStatus(c, p); }
inline char* PQerrorMessage(const PGconn* c) { return libpq().PQerrorMessage(c); }
inline int PQsocket(const PGconn* c) { return libpq().PQsocket(c); }
inline void PQfinish(PGconn* c) { libpq().PQfinish(c); }
inline PGVerbosity PQsetErrorVerbosity(PGconn* c, PGVerbosity v) { return libpq().PQsetErrorVerbosity(c, v); }
inline PQnoticeReceiver PQsetNoticeReceiver(PGconn* c, PQnoticeReceiver r, void* a) {
  return libpq().PQsetNoticeReceiver(c, r, a);
}
inline int PQsetnonblocking(PGconn* c, int a) { return libpq().PQsetnonblocking(c, a); }
inline int PQflush(PGconn* c) { return libpq().PQflush(c); }
inline int PQconsumeInput(PGconn* c) { return libpq().PQconsumeInput(c); }
inline int PQisBusy(PGconn* c) { return libpq().PQisBusy(c); }
inline PGresult* PQgetResult(PGconn* c) { return libpq().PQgetResult(c); }
inline int PQsendQuery(PGconn* c, const char* q) { return libpq().PQsendQuery(c, q); }
inline int PQsendQueryParams(PGconn* c, const char* q, int n, const Oid* t, const char* const* v, const int* l,
                             const int* f, int r) {
  return libpq().PQsendQueryParams(c, q, n, t, v, l, f, r);
}
inline int PQenterPipelineMode(PGconn* c) { return libpq().PQenterPipelineMode(c); }
inline int PQexitPipelineMode(PGconn* c) { return libpq().PQexitPipelineMode(c); }
inline int PQpipelineSync(PGconn* c) { return libpq().PQpipelineSync(c); }
inline ExecStatusType PQresultStatus(const PGresult* r) { return libpq().PQresultStatus(r); }
inline char* PQresultErrorMessage(const PGresult* r) { return libpq().PQresultErrorMessage(r); }
inline char* PQresultErrorField(const PGresult* r, int f) { return libpq().PQresultErrorField(r, f); }
inline int PQntuples(const PGresult* r) { return libpq().PQntuples(r); }
inline int PQnfields(const PGresult* r) { return libpq().PQnfields(r); }
inline char* PQfname(const PGresult* r, int i) { return libpq().PQfname(r, i); }
inline Oid PQftype(const PGresult* r, int i) { return libpq().PQftype(r, i); }
inline int PQfmod(const PGresult* r, int i) { return libpq().PQfmod(r, i); }
inline char* PQgetvalue(const PGresult* r, int l, int c) { return libpq().PQgetvalue(r, l, c); }
inline int PQgetisnull(const PGresult* r, int l, int c) { return libpq().PQgetisnull(r, l, c); }
inline int PQgetlength(const PGresult* r, int l, int c) { return libpq().PQgetlength(r, l, c); }
inline char* PQcmdStatus(PGresult* r) { return libpq().PQcmdStatus(r); }
inline void PQclear(PGresult* r) { libpq().PQclear(r); }

}  // namespace norva::db::drivers::pg
