#pragma once
// The Firebird client (fbclient) loaded at run time, for builds that do not
// link it (Windows: Debian has no Windows build to link against, and the
// service must run where no Firebird client is installed). Our own
// declarations of the legacy ISC calls, types, structures and constants the
// driver uses, in the driver's namespace, so its code reads the same over
// the linked and the loaded library. Each call goes through the entry point
// resolved when the first connection opens.
//
// The widths are the client's on every platform, not C's: a 32-bit ISC_LONG
// where `long` has 64 bits (Linux) and where it has 32 (Windows), a status
// word as wide as a pointer, handles that are 32-bit numbers in the 64-bit
// client (and pointers in the 32-bit one).
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The Windows client exports its calls with the Windows API's convention,
// except the one with a variable argument list, which keeps C's. Only 32-bit
// x86 tells them apart, but a wrong one there corrupts the stack.
#ifdef _WIN32
#define NORVA_ISC_CHAMADA __stdcall
#define NORVA_ISC_CHAMADA_VARIADICA __cdecl
#else
#define NORVA_ISC_CHAMADA
#define NORVA_ISC_CHAMADA_VARIADICA
#endif

namespace norva::db::drivers::fb {

using ISC_SCHAR = char;
using ISC_UCHAR = unsigned char;
using ISC_SHORT = std::int16_t;
using ISC_USHORT = std::uint16_t;
using ISC_LONG = std::int32_t;
using ISC_ULONG = std::uint32_t;
using ISC_INT64 = std::int64_t;
using ISC_STATUS = std::intptr_t;
using ISC_DATE = std::int32_t;    // days since 17/11/1858
using ISC_TIME = std::uint32_t;   // 1/10000 s since midnight

struct ISC_TIMESTAMP {
  ISC_DATE timestamp_date;
  ISC_TIME timestamp_time;
};

// A blob's id, as a row holds it.
struct ISC_QUAD {
  ISC_LONG isc_quad_high;
  ISC_ULONG isc_quad_low;
};

using IdentificadorIsc = std::conditional_t<sizeof(void*) == 8, std::uint32_t, void*>;
using isc_db_handle = IdentificadorIsc;
using isc_tr_handle = IdentificadorIsc;
using isc_stmt_handle = IdentificadorIsc;
using isc_blob_handle = IdentificadorIsc;

// One column (or parameter) of a statement.
struct XSQLVAR {
  ISC_SHORT sqltype;     // SQL_* type, +1 when it takes a null indicator
  ISC_SHORT sqlscale;    // negative: digits after the point
  ISC_SHORT sqlsubtype;  // blobs: 1 text
  ISC_SHORT sqllen;      // size of the data area
  ISC_SCHAR* sqldata;
  ISC_SHORT* sqlind;     // -1 null
  ISC_SHORT sqlname_length;
  ISC_SCHAR sqlname[32];
  ISC_SHORT relname_length;
  ISC_SCHAR relname[32];
  ISC_SHORT ownname_length;
  ISC_SCHAR ownname[32];
  ISC_SHORT aliasname_length;
  ISC_SCHAR aliasname[32];
};

// The columns of a statement: a header followed by `sqln` XSQLVARs, the
// first of them inside the struct.
struct XSQLDA {
  ISC_SHORT version;
  ISC_SCHAR sqldaid[8];
  ISC_LONG sqldabc;
  ISC_SHORT sqln;  // XSQLVARs allocated
  ISC_SHORT sqld;  // columns the statement has
  XSQLVAR sqlvar[1];
};

// Bytes of an XSQLDA with room for `n` columns.
constexpr std::size_t XSQLDA_LENGTH(int n) {
  return sizeof(XSQLDA) + static_cast<std::size_t>(n - 1) * sizeof(XSQLVAR);
}
inline constexpr ISC_SHORT SQLDA_VERSION1 = 1;

// Column types.
inline constexpr int SQL_VARYING = 448;
inline constexpr int SQL_TEXT = 452;
inline constexpr int SQL_DOUBLE = 480;
inline constexpr int SQL_FLOAT = 482;
inline constexpr int SQL_LONG = 496;
inline constexpr int SQL_SHORT = 500;
inline constexpr int SQL_TIMESTAMP = 510;
inline constexpr int SQL_BLOB = 520;
inline constexpr int SQL_D_FLOAT = 530;
inline constexpr int SQL_TYPE_TIME = 560;
inline constexpr int SQL_TYPE_DATE = 570;
inline constexpr int SQL_INT64 = 580;
inline constexpr int SQL_BOOLEAN = 32764;

// The status vector: ISC_STATUS_LENGTH words of (kind, value) pairs ending
// with isc_arg_end; a string argument takes a length and a pointer.
inline constexpr int ISC_STATUS_LENGTH = 20;
inline constexpr ISC_STATUS isc_arg_end = 0;
inline constexpr ISC_STATUS isc_arg_gds = 1;
inline constexpr ISC_STATUS isc_arg_cstring = 3;

// The error codes the driver tells apart.
inline constexpr ISC_STATUS isc_segment = 335544366;
inline constexpr ISC_STATUS isc_segstr_eof = 335544367;
inline constexpr ISC_STATUS isc_transliteration_failed = 335544565;
inline constexpr ISC_STATUS isc_dsql_sqlda_err = 335544583;
inline constexpr ISC_STATUS isc_update_conflict = 335544451;
inline constexpr ISC_STATUS isc_network_error = 335544721;
inline constexpr ISC_STATUS isc_cancelled = 335544794;

// Items of the attach parameter block.
inline constexpr char isc_dpb_version1 = 1;
inline constexpr char isc_dpb_user_name = 28;
inline constexpr char isc_dpb_password = 29;
inline constexpr char isc_dpb_lc_ctype = 48;
inline constexpr char isc_dpb_connect_timeout = 57;
inline constexpr char isc_dpb_sql_dialect = 63;
inline constexpr char isc_dpb_config = 87;

// Items of the transaction parameter block.
inline constexpr char isc_tpb_consistency = 1;
inline constexpr char isc_tpb_concurrency = 2;
inline constexpr char isc_tpb_version3 = 3;
inline constexpr char isc_tpb_wait = 6;
inline constexpr char isc_tpb_nowait = 7;
inline constexpr char isc_tpb_read = 8;
inline constexpr char isc_tpb_write = 9;
inline constexpr char isc_tpb_read_committed = 15;
inline constexpr char isc_tpb_rec_version = 17;
inline constexpr char isc_tpb_lock_timeout = 21;

// Statement information: the request item and the statement kinds.
inline constexpr char isc_info_sql_stmt_type = 21;
inline constexpr int isc_info_sql_stmt_select = 1;
inline constexpr int isc_info_sql_stmt_select_for_upd = 12;

inline constexpr unsigned short DSQL_drop = 2;

// What fb_cancel_operation does.
inline constexpr ISC_USHORT fb_cancel_disable = 1;
inline constexpr ISC_USHORT fb_cancel_enable = 2;
inline constexpr ISC_USHORT fb_cancel_raise = 3;
inline constexpr ISC_USHORT fb_cancel_abort = 4;

struct ApiIsc {
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_attach_database)(ISC_STATUS*, short, const ISC_SCHAR*, isc_db_handle*, short,
                                                     const ISC_SCHAR*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_detach_database)(ISC_STATUS*, isc_db_handle*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_drop_database)(ISC_STATUS*, isc_db_handle*);
  // Variadic: for each database, its handle, the block's length and the block.
  ISC_STATUS(NORVA_ISC_CHAMADA_VARIADICA* isc_start_transaction)(ISC_STATUS*, isc_tr_handle*, short, ...);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_commit_transaction)(ISC_STATUS*, isc_tr_handle*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_rollback_transaction)(ISC_STATUS*, isc_tr_handle*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_commit_retaining)(ISC_STATUS*, isc_tr_handle*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_rollback_retaining)(ISC_STATUS*, isc_tr_handle*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_execute_immediate)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*,
                                                            unsigned short, const ISC_SCHAR*, unsigned short,
                                                            const XSQLDA*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_allocate_statement)(ISC_STATUS*, isc_db_handle*, isc_stmt_handle*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_prepare)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                  const ISC_SCHAR*, unsigned short, XSQLDA*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_describe)(ISC_STATUS*, isc_stmt_handle*, unsigned short, XSQLDA*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_execute)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                  const XSQLDA*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_execute2)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                   const XSQLDA*, const XSQLDA*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_fetch)(ISC_STATUS*, isc_stmt_handle*, unsigned short, const XSQLDA*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_free_statement)(ISC_STATUS*, isc_stmt_handle*, unsigned short);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_dsql_sql_info)(ISC_STATUS*, isc_stmt_handle*, short, const ISC_SCHAR*, short,
                                                   ISC_SCHAR*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_open_blob2)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*, isc_blob_handle*,
                                                ISC_QUAD*, ISC_USHORT, const ISC_UCHAR*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_get_segment)(ISC_STATUS*, isc_blob_handle*, unsigned short*, unsigned short,
                                                 ISC_SCHAR*);
  ISC_STATUS(NORVA_ISC_CHAMADA* isc_close_blob)(ISC_STATUS*, isc_blob_handle*);
  ISC_LONG(NORVA_ISC_CHAMADA* isc_vax_integer)(const ISC_SCHAR*, short);
  ISC_LONG(NORVA_ISC_CHAMADA* fb_interpret)(ISC_SCHAR*, unsigned int, const ISC_STATUS**);
  ISC_STATUS(NORVA_ISC_CHAMADA* fb_cancel_operation)(ISC_STATUS*, isc_db_handle*, ISC_USHORT);
};

// The library's name on this platform.
const char* nomeBibliotecaFbclient();

// Loads the library (once per process; a failed load is tried again at the
// next connection) and resolves every entry point; raises EDatabaseError
// with kCodigoBiblioteca naming the library or the missing entry point.
const ApiIsc& fbclient();

// The calls, as the driver writes them. Only an attached database (so after
// the library loaded) reaches those past isc_attach_database and
// isc_dsql_execute_immediate.
inline ISC_STATUS isc_attach_database(ISC_STATUS* s, short n, const ISC_SCHAR* nome, isc_db_handle* db, short t,
                                      const ISC_SCHAR* dpb) {
  return fbclient().isc_attach_database(s, n, nome, db, t, dpb);
}
inline ISC_STATUS isc_detach_database(ISC_STATUS* s, isc_db_handle* db) {
  return fbclient().isc_detach_database(s, db);
}
inline ISC_STATUS isc_drop_database(ISC_STATUS* s, isc_db_handle* db) { return fbclient().isc_drop_database(s, db); }
// The databases' arguments go on unchanged, promoted as a variadic call of
// the library's own would promote them.
template <typename... PorBanco>
ISC_STATUS isc_start_transaction(ISC_STATUS* s, isc_tr_handle* tr, short n, PorBanco... porBanco) {
  return fbclient().isc_start_transaction(s, tr, n, porBanco...);
}
inline ISC_STATUS isc_commit_transaction(ISC_STATUS* s, isc_tr_handle* tr) {
  return fbclient().isc_commit_transaction(s, tr);
}
inline ISC_STATUS isc_rollback_transaction(ISC_STATUS* s, isc_tr_handle* tr) {
  return fbclient().isc_rollback_transaction(s, tr);
}
inline ISC_STATUS isc_commit_retaining(ISC_STATUS* s, isc_tr_handle* tr) {
  return fbclient().isc_commit_retaining(s, tr);
}
inline ISC_STATUS isc_rollback_retaining(ISC_STATUS* s, isc_tr_handle* tr) {
  return fbclient().isc_rollback_retaining(s, tr);
}
inline ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* s, isc_db_handle* db, isc_tr_handle* tr, unsigned short n,
                                             const ISC_SCHAR* sql, unsigned short dialeto, const XSQLDA* da) {
  return fbclient().isc_dsql_execute_immediate(s, db, tr, n, sql, dialeto, da);
}
inline ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* s, isc_db_handle* db, isc_stmt_handle* st) {
  return fbclient().isc_dsql_allocate_statement(s, db, st);
}
inline ISC_STATUS isc_dsql_prepare(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short n,
                                   const ISC_SCHAR* sql, unsigned short dialeto, XSQLDA* da) {
  return fbclient().isc_dsql_prepare(s, tr, st, n, sql, dialeto, da);
}
inline ISC_STATUS isc_dsql_describe(ISC_STATUS* s, isc_stmt_handle* st, unsigned short dialeto, XSQLDA* da) {
  return fbclient().isc_dsql_describe(s, st, dialeto, da);
}
inline ISC_STATUS isc_dsql_execute(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short dialeto,
                                   const XSQLDA* da) {
  return fbclient().isc_dsql_execute(s, tr, st, dialeto, da);
}
inline ISC_STATUS isc_dsql_execute2(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short dialeto,
                                    const XSQLDA* entrada, const XSQLDA* saida) {
  return fbclient().isc_dsql_execute2(s, tr, st, dialeto, entrada, saida);
}
inline ISC_STATUS isc_dsql_fetch(ISC_STATUS* s, isc_stmt_handle* st, unsigned short dialeto, const XSQLDA* da) {
  return fbclient().isc_dsql_fetch(s, st, dialeto, da);
}
inline ISC_STATUS isc_dsql_free_statement(ISC_STATUS* s, isc_stmt_handle* st, unsigned short opcao) {
  return fbclient().isc_dsql_free_statement(s, st, opcao);
}
inline ISC_STATUS isc_dsql_sql_info(ISC_STATUS* s, isc_stmt_handle* st, short n, const ISC_SCHAR* pedido, short t,
                                    ISC_SCHAR* resposta) {
  return fbclient().isc_dsql_sql_info(s, st, n, pedido, t, resposta);
}
inline ISC_STATUS isc_open_blob2(ISC_STATUS* s, isc_db_handle* db, isc_tr_handle* tr, isc_blob_handle* b,
                                 ISC_QUAD* id, ISC_USHORT n, const ISC_UCHAR* bpb) {
  return fbclient().isc_open_blob2(s, db, tr, b, id, n, bpb);
}
inline ISC_STATUS isc_get_segment(ISC_STATUS* s, isc_blob_handle* b, unsigned short* lidos, unsigned short n,
                                  ISC_SCHAR* buf) {
  return fbclient().isc_get_segment(s, b, lidos, n, buf);
}
inline ISC_STATUS isc_close_blob(ISC_STATUS* s, isc_blob_handle* b) { return fbclient().isc_close_blob(s, b); }
inline ISC_LONG isc_vax_integer(const ISC_SCHAR* p, short n) { return fbclient().isc_vax_integer(p, n); }
inline ISC_LONG fb_interpret(ISC_SCHAR* buf, unsigned int n, const ISC_STATUS** vetor) {
  return fbclient().fb_interpret(buf, n, vetor);
}
inline ISC_STATUS fb_cancel_operation(ISC_STATUS* s, isc_db_handle* db, ISC_USHORT opcao) {
  return fbclient().fb_cancel_operation(s, db, opcao);
}

}  // namespace norva::db::drivers::fb
