/*
 * Gives the libpq file name for this platform and loads that library on the first call to libpq(),
 * filling an ApiLibpq table with each entry point the driver calls, looked up by its exported
 * name.
 */
#include "db/drivers/pg/LibpqCarregada.h"

#include "db/drivers/BibliotecaCarregada.h"

namespace norva::db::drivers::pg {
namespace {

// Each function-pointer field of ApiLibpq is bound here under libpq's exported symbol name, since
// the inline wrappers in the header call every field.
void resolveLibpq(Resolucao& r, ApiLibpq& a) {
  r("PQconnectStartParams", a.PQconnectStartParams);
  r("PQconnectPoll", a.PQconnectPoll);
  r("PQstatus", a.PQstatus);
  r("PQtransactionStatus", a.PQtransactionStatus);
  r("PQparameterStatus", a.PQparameterStatus);
  r("PQerrorMessage", a.PQerrorMessage);
  r("PQsocket", a.PQsocket);
  r("PQfinish", a.PQfinish);
  r("PQsetErrorVerbosity", a.PQsetErrorVerbosity);
  r("PQsetNoticeReceiver", a.PQsetNoticeReceiver);
  r("PQsetnonblocking", a.PQsetnonblocking);
  r("PQflush", a.PQflush);
  r("PQconsumeInput", a.PQconsumeInput);
  r("PQisBusy", a.PQisBusy);
  r("PQgetResult", a.PQgetResult);
  r("PQsendQuery", a.PQsendQuery);
  r("PQsendQueryParams", a.PQsendQueryParams);
  r("PQenterPipelineMode", a.PQenterPipelineMode);
  r("PQexitPipelineMode", a.PQexitPipelineMode);
  r("PQpipelineSync", a.PQpipelineSync);
  r("PQresultStatus", a.PQresultStatus);
  r("PQresultErrorMessage", a.PQresultErrorMessage);
  r("PQresultErrorField", a.PQresultErrorField);
  r("PQntuples", a.PQntuples);
  r("PQnfields", a.PQnfields);
  r("PQfname", a.PQfname);
  r("PQftype", a.PQftype);
  r("PQfmod", a.PQfmod);
  r("PQgetvalue", a.PQgetvalue);
  r("PQgetisnull", a.PQgetisnull);
  r("PQgetlength", a.PQgetlength);
  r("PQcmdStatus", a.PQcmdStatus);
  r("PQclear", a.PQclear);
}

}  // namespace

const char* nomeBibliotecaLibpq() {
#ifdef _WIN32
  return "libpq.dll";
#else
  // The versioned name is the one the client runtime installs; the unversioned libpq.so link
  // usually comes only with development files.
  return "libpq.so.5";
#endif
}

const ApiLibpq& libpq() {
  // A function-local static is built once, even under concurrent calls; if its constructor throws,
  // the language retries initialization at the next call.
  static BibliotecaCarregada<ApiLibpq> cliente(nomeBibliotecaLibpq(), "PostgreSQL", "o cliente do PostgreSQL",
                                               resolveLibpq);
  return cliente.api();
}

}  // namespace norva::db::drivers::pg
