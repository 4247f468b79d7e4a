/*
 * Loads the Firebird client library at run time and fills an ApiIsc with its entry points.
 * resolveFbclient maps each export name to its function pointer field, and fbclient builds the
 * loaded library once, in a function-local static, and hands back its table.
 */
#include "db/drivers/fb/IscCarregada.h"

#include "db/drivers/BibliotecaCarregada.h"

namespace norva::db::drivers::fb {
namespace {

// Each r call looks up one export by name and stores it in the matching ApiIsc pointer, so each
// name must match the client's export exactly.
void resolveFbclient(Resolucao& r, ApiIsc& a) {
  r("isc_attach_database", a.isc_attach_database);
  r("isc_detach_database", a.isc_detach_database);
  r("isc_drop_database", a.isc_drop_database);
  r("isc_start_transaction", a.isc_start_transaction);
  r("isc_commit_transaction", a.isc_commit_transaction);
  r("isc_rollback_transaction", a.isc_rollback_transaction);
  r("isc_commit_retaining", a.isc_commit_retaining);
  r("isc_rollback_retaining", a.isc_rollback_retaining);
  r("isc_dsql_execute_immediate", a.isc_dsql_execute_immediate);
  r("isc_dsql_allocate_statement", a.isc_dsql_allocate_statement);
  r("isc_dsql_prepare", a.isc_dsql_prepare);
  r("isc_dsql_describe", a.isc_dsql_describe);
  r("isc_dsql_execute", a.isc_dsql_execute);
  r("isc_dsql_execute2", a.isc_dsql_execute2);
  r("isc_dsql_fetch", a.isc_dsql_fetch);
  r("isc_dsql_free_statement", a.isc_dsql_free_statement);
  r("isc_dsql_sql_info", a.isc_dsql_sql_info);
  r("isc_open_blob2", a.isc_open_blob2);
  r("isc_get_segment", a.isc_get_segment);
  r("isc_close_blob", a.isc_close_blob);
  r("isc_vax_integer", a.isc_vax_integer);
  r("fb_interpret", a.fb_interpret);
  r("fb_cancel_operation", a.fb_cancel_operation);
}

}  // namespace

const char* nomeBibliotecaFbclient() {
#ifdef _WIN32
  return "fbclient.dll";
#else
  return "libfbclient.so.2";
#endif
}

// The static is built on the first call, and C++ makes concurrent first calls wait for that
// construction.
const ApiIsc& fbclient() {
  static BibliotecaCarregada<ApiIsc> cliente(nomeBibliotecaFbclient(), "Firebird", "o cliente do Firebird (fbclient)",
                                             resolveFbclient);
  return cliente.api();
}

}  // namespace norva::db::drivers::fb
