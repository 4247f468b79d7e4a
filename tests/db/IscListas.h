/*
 * The X-macro lists of every constant, integer type, structure, field and entry point expand into
 * one DescricaoIsc, keyed by strings such as "sizeof ISC_LONG" or "offsetof XSQLVAR.sqldata". One
 * file expands them with <ibase.h> and the linked library in scope, and the other with the
 * run-time declarations, so each name takes that file's meaning. Before NORVA_ISC_DESCREVE is
 * used, each including file defines NORVA_ISC_FUNCAO itself. The other per-item macros are defined
 * at the end here, which still works because a macro's body expands only where it is used. The
 * tests walk the header's maps and look each key up in ours, so a name missing from either list
 * goes unchecked.
 */
#pragma once
// The names that the Firebird client's header and our run-time declarations
// (db/drivers/fb/IscCarregada.h) must agree on, listed once and expanded on
// each side with its own meaning of the name. Every name the driver uses
// belongs here: one left out is one whose mistake shows only on Windows.

// Constants (macros or constants in the header).
#define NORVA_ISC_CONSTANTES(X)                                                                                  \
  X(SQLDA_VERSION1) X(SQL_VARYING) X(SQL_TEXT) X(SQL_DOUBLE) X(SQL_FLOAT) X(SQL_LONG) X(SQL_SHORT)            \
  X(SQL_TIMESTAMP) X(SQL_BLOB) X(SQL_D_FLOAT) X(SQL_TYPE_TIME) X(SQL_TYPE_DATE) X(SQL_INT64) X(SQL_BOOLEAN)   \
  X(ISC_STATUS_LENGTH) X(isc_arg_end) X(isc_arg_gds) X(isc_arg_cstring) X(isc_segment) X(isc_segstr_eof)      \
  X(isc_transliteration_failed) X(isc_dsql_sqlda_err) X(isc_update_conflict) X(isc_network_error) X(isc_cancelled)                   \
  X(isc_dpb_version1) X(isc_dpb_user_name) X(isc_dpb_password) X(isc_dpb_lc_ctype)                            \
  X(isc_dpb_connect_timeout) X(isc_dpb_sql_dialect) X(isc_dpb_config) X(isc_tpb_consistency) X(isc_tpb_concurrency)             \
  X(isc_tpb_version3) X(isc_tpb_wait) X(isc_tpb_nowait) X(isc_tpb_read) X(isc_tpb_write)                      \
  X(isc_tpb_read_committed) X(isc_tpb_rec_version) X(isc_tpb_lock_timeout) X(isc_info_sql_stmt_type) X(isc_info_sql_stmt_select)                                \
  X(isc_info_sql_stmt_select_for_upd) X(DSQL_drop) X(fb_cancel_disable) X(fb_cancel_enable)                   \
  X(fb_cancel_raise) X(fb_cancel_abort)

// Integer types: their size and whether they are signed.
#define NORVA_ISC_INTEIROS(X)                                                                                    \
  X(ISC_SHORT) X(ISC_USHORT) X(ISC_LONG) X(ISC_ULONG) X(ISC_INT64) X(ISC_STATUS) X(ISC_DATE) X(ISC_TIME)       \
  X(isc_db_handle) X(isc_tr_handle) X(isc_stmt_handle) X(isc_blob_handle)

// Structures: their size.
#define NORVA_ISC_ESTRUTURAS(X) X(XSQLVAR) X(XSQLDA) X(ISC_QUAD) X(ISC_TIMESTAMP)

// Fields: their offset in the structure.
#define NORVA_ISC_CAMPOS(X)                                                                                      \
  X(XSQLVAR, sqltype) X(XSQLVAR, sqlscale) X(XSQLVAR, sqlsubtype) X(XSQLVAR, sqllen) X(XSQLVAR, sqldata)       \
  X(XSQLVAR, sqlind) X(XSQLVAR, sqlname_length) X(XSQLVAR, sqlname) X(XSQLVAR, relname_length)                \
  X(XSQLVAR, relname) X(XSQLVAR, ownname_length) X(XSQLVAR, ownname) X(XSQLVAR, aliasname_length)             \
  X(XSQLVAR, aliasname) X(XSQLDA, version) X(XSQLDA, sqldaid) X(XSQLDA, sqldabc) X(XSQLDA, sqln)              \
  X(XSQLDA, sqld) X(XSQLDA, sqlvar) X(ISC_QUAD, isc_quad_high) X(ISC_QUAD, isc_quad_low)                      \
  X(ISC_TIMESTAMP, timestamp_date) X(ISC_TIMESTAMP, timestamp_time)

// Entry points.
#define NORVA_ISC_FUNCOES(X)                                                                                     \
  X(isc_attach_database) X(isc_detach_database) X(isc_drop_database) X(isc_start_transaction)                 \
  X(isc_commit_transaction) X(isc_rollback_transaction) X(isc_commit_retaining) X(isc_rollback_retaining)     \
  X(isc_dsql_execute_immediate) X(isc_dsql_allocate_statement) X(isc_dsql_prepare) X(isc_dsql_describe)       \
  X(isc_dsql_execute) X(isc_dsql_execute2) X(isc_dsql_fetch) X(isc_dsql_free_statement) X(isc_dsql_sql_info)  \
  X(isc_open_blob2) X(isc_get_segment) X(isc_close_blob) X(isc_vax_integer) X(fb_interpret)                   \
  X(fb_cancel_operation)

// The side's description: every value above by name ("sizeof T",
// "signed T", "offsetof T.c", the constant's own name, "XSQLDA_LENGTH(n)"),
// and every entry point's address.
#define NORVA_ISC_DESCREVE(descricao)                                                                            \
  do {                                                                                                           \
    auto& v = (descricao).valores;                                                                               \
    auto& f = (descricao).funcoes;                                                                               \
    NORVA_ISC_CONSTANTES(NORVA_ISC_CONSTANTE)                                                                    \
    NORVA_ISC_INTEIROS(NORVA_ISC_INTEIRO)                                                                        \
    NORVA_ISC_ESTRUTURAS(NORVA_ISC_ESTRUTURA)                                                                    \
    NORVA_ISC_CAMPOS(NORVA_ISC_CAMPO)                                                                            \
    NORVA_ISC_FUNCOES(NORVA_ISC_FUNCAO)                                                                          \
    v["XSQLDA_LENGTH(1)"] = static_cast<long long>(XSQLDA_LENGTH(1));                                            \
    v["XSQLDA_LENGTH(20)"] = static_cast<long long>(XSQLDA_LENGTH(20));                                          \
  } while (false)

// Every value is widened to long long, so constants of any type, and of different types on the two
// sides, compare in one map.
#define NORVA_ISC_CONSTANTE(n) v[#n] = static_cast<long long>(n);
// Both width and sign are recorded, so a type of the right width but the wrong sign still differs.
// For example, "signed ISC_USHORT" would be 1 against 0.
#define NORVA_ISC_INTEIRO(t)                                                                                     \
  v["sizeof " #t] = static_cast<long long>(sizeof(t));                                                          \
  v["signed " #t] = std::is_signed_v<t> ? 1 : 0;
// The size of the whole structure also catches differences in trailing padding, which field
// offsets alone do not show.
#define NORVA_ISC_ESTRUTURA(t) v["sizeof " #t] = static_cast<long long>(sizeof(t));
// The key joins type and field, such as "offsetof XSQLDA.sqlvar". The value is that field's byte
// offset on this side.
#define NORVA_ISC_CAMPO(t, c) v["offsetof " #t "." #c] = static_cast<long long>(offsetof(t, c));
