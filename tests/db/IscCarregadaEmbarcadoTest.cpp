// One attach and one select on the embedded engine driven only through the
// run-time loaded declarations (db/drivers/fb/IscCarregada.h): the XSQLDA
// the client fills and reads is ours, so a wrong layout, width or constant
// shows here as a wrong column, value or status.
#include "db/drivers/fb/IscCarregada.h"

#include "tests/db/Backends.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace norva::db::drivers::fb {
namespace {

// Each fb_interpret call moves the pointer past one message of the status vector. The loop
// collects one message per line until the call returns 0.
std::string mensagens(const ISC_STATUS* vetor) {
  std::string m;
  char buf[512];
  while (fb_interpret(buf, sizeof buf, &vetor) > 0) m += std::string(buf) + "\n";
  return m;
}

// A failure is a vector that starts with isc_arg_gds and holds a nonzero error code after it.
bool falhou(const ISC_STATUS* s) { return s[0] == isc_arg_gds && s[1] != 0; }

// The client's name fields are not NUL-terminated, so the length field bounds the copy.
std::string texto(const ISC_SCHAR* p, ISC_SHORT n) { return std::string(p, static_cast<std::size_t>(n)); }

// Copies the column's bytes with memcpy, since the char buffer behind sqldata need not be aligned
// for T.
template <typename T>
T le(const XSQLVAR& v) {
  T x{};
  std::memcpy(&x, v.sqldata, sizeof x);
  return x;
}

TEST(IscCarregadaEmbarcado, AnexaSelecionaELeCadaTipoPelasDeclaracoes) {
  const norva::testing::BaseDeTeste base(norva::testing::backendFBEmbarcado());
  const std::string usuario = base.usuario();
  // The DPB holds the version byte, then the user name tag, a one-byte length and the name. After
  // that comes the dialect tag with a 4-byte length and the value 3, low byte first.
  const std::string dpb = std::string{isc_dpb_version1, isc_dpb_user_name, static_cast<char>(usuario.size())} +
                          usuario + std::string{isc_dpb_sql_dialect, 4, 3, 0, 0, 0};
  ISC_STATUS s[ISC_STATUS_LENGTH] = {};
  isc_db_handle db = 0;
  // A name length of 0 makes the client read the path up to its NUL.
  isc_attach_database(s, 0, base.banco().c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  ASSERT_NE(db, 0u);

  isc_tr_handle tr = 0;
  // This asks for a read-only, read-committed, record-version transaction that does not wait on
  // locks.
  const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
  isc_start_transaction(s, &tr, 1, &db, static_cast<unsigned short>(sizeof tpb), tpb);
  ASSERT_FALSE(falhou(s)) << mensagens(s);

  const char* sql =
      "SELECT CAST(-42 AS INTEGER) AS N, CAST('abc' AS VARCHAR(10)) AS T, CAST(1234567890123 AS BIGINT) AS G, "
      "CAST('2026-12-15 14:05:09.1234' AS TIMESTAMP) AS M, CAST('texto do blob' AS BLOB SUB_TYPE TEXT) AS B, "
      "CAST(NULL AS SMALLINT) AS Z FROM RDB$DATABASE";
  constexpr int kColunas = 6;
  // XSQLDA_LENGTH(6) sizes the header plus six XSQLVARs. The block is zeroed so any field not set
  // below reads as zero.
  auto memoria = std::make_unique<char[]>(XSQLDA_LENGTH(kColunas));
  std::memset(memoria.get(), 0, XSQLDA_LENGTH(kColunas));
  auto* da = reinterpret_cast<XSQLDA*>(memoria.get());
  da->version = SQLDA_VERSION1;
  // sqln is the room for columns. The prepare fills sqld with the real count, and sqld equal to 6
  // shows that every column was described.
  da->sqln = kColunas;
  isc_stmt_handle st = 0;
  isc_dsql_allocate_statement(s, &db, &st);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  // Statement length 0 means a NUL-terminated text, and 3 is the SQL dialect.
  isc_dsql_prepare(s, &tr, &st, 0, sql, 3, da);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  ASSERT_EQ(da->sqld, kColunas);

  const char pedido[] = {isc_info_sql_stmt_type};
  char resposta[16] = {};
  // The reply holds the item byte, a 2-byte little-endian length, then the value in that many
  // bytes. isc_vax_integer decodes both the length and the value.
  isc_dsql_sql_info(s, &st, sizeof pedido, pedido, sizeof resposta, resposta);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  ASSERT_EQ(resposta[0], isc_info_sql_stmt_type);
  EXPECT_EQ(isc_vax_integer(resposta + 3, static_cast<short>(isc_vax_integer(resposta + 1, 2))),
            isc_info_sql_stmt_select);

  struct Esperado {
    const char* nome;
    int tipo;
  };
  const Esperado esperados[kColunas] = {{"N", SQL_LONG},      {"T", SQL_VARYING}, {"G", SQL_INT64},
                                        {"M", SQL_TIMESTAMP}, {"B", SQL_BLOB},    {"Z", SQL_SHORT}};
  std::vector<std::vector<char>> dados(kColunas);
  std::vector<ISC_SHORT> nulos(kColunas, 0);
  for (int i = 0; i < kColunas; ++i) {
    XSQLVAR& v = da->sqlvar[i];
    EXPECT_EQ(texto(v.aliasname, v.aliasname_length), esperados[i].nome) << i;
    // The lowest bit of sqltype only flags a nullable column, so it is masked off before comparing
    // types.
    EXPECT_EQ(v.sqltype & ~1, esperados[i].tipo) << esperados[i].nome;
    // For SQL_VARYING, sqllen counts only the text, and the 2-byte length prefix needs the extra
    // room. For the other types the extra bytes are simply unused.
    dados[i].resize(static_cast<std::size_t>(v.sqllen) + sizeof(ISC_SHORT));
    v.sqldata = dados[i].data();
    v.sqlind = &nulos[i];
    // Setting the nullable bit on every column makes the client fill sqlind. This is how the NULL
    // column Z reports -1.
    v.sqltype |= 1;
  }
  // Subtype 1 is the text blob that BLOB SUB_TYPE TEXT asks for.
  EXPECT_EQ(da->sqlvar[4].sqlsubtype, 1);

  // A select is executed without an output area, and its rows come from fetch, which returns 0 for
  // a row and 100 past the last one.
  isc_dsql_execute(s, &tr, &st, 3, nullptr);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  ASSERT_EQ(isc_dsql_fetch(s, &st, 3, da), 0) << mensagens(s);
  EXPECT_EQ(le<ISC_LONG>(da->sqlvar[0]), -42);
  // A VARYING value starts with its 2-byte length, and the text follows it.
  EXPECT_EQ(texto(da->sqlvar[1].sqldata + sizeof(ISC_SHORT), le<ISC_SHORT>(da->sqlvar[1])), "abc");
  EXPECT_EQ(le<ISC_INT64>(da->sqlvar[2]), 1234567890123);
  using namespace std::chrono;
  const auto m = le<ISC_TIMESTAMP>(da->sqlvar[3]);
  // The date field counts days from the base day subtracted here.
  EXPECT_EQ(m.timestamp_date, (sys_days{2026y / 12 / 15} - sys_days{1858y / 11 / 17}).count());
  // The time field counts tenths of milliseconds. 14:05:09.1234 gives ((14*60+5)*60+9)*10000+1234
  // = 507091234.
  EXPECT_EQ(m.timestamp_time, ((14u * 60 + 5) * 60 + 9) * 10000 + 1234);
  EXPECT_EQ(nulos[5], -1);

  // The blob column holds only the blob's ISC_QUAD id, and the text is read through a blob handle
  // opened from it.
  ISC_QUAD id = le<ISC_QUAD>(da->sqlvar[4]);
  isc_blob_handle blob = 0;
  isc_open_blob2(s, &db, &tr, &blob, &id, 0, nullptr);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  std::string lido;
  char buf[4];  // small: the text comes in several pieces
  for (;;) {
    unsigned short n = 0;
    // isc_get_segment returns isc_segment when the buffer took only part of a segment, and 0 for a
    // whole one. Any other value ends the loop. The bytes are appended before that check, so no
    // call's data is lost.
    const ISC_STATUS r = isc_get_segment(s, &blob, &n, sizeof buf, buf);
    lido.append(buf, n);
    if (r != 0 && r != isc_segment) break;
  }
  // End of blob leaves isc_segstr_eof as the error code in the status vector.
  EXPECT_EQ(s[1], isc_segstr_eof) << mensagens(s);
  EXPECT_EQ(lido, "texto do blob");
  isc_close_blob(s, &blob);
  ASSERT_FALSE(falhou(s)) << mensagens(s);

  // A second fetch returns 100, which shows the select gave exactly one row.
  EXPECT_EQ(isc_dsql_fetch(s, &st, 3, da), 100);
  // DSQL_drop frees the statement handle and not just its cursor.
  isc_dsql_free_statement(s, &st, DSQL_drop);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  isc_commit_transaction(s, &tr);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  isc_detach_database(s, &db);
  ASSERT_FALSE(falhou(s)) << mensagens(s);
  // A successful detach resets the handle to 0.
  EXPECT_EQ(db, 0u);
}

}  // namespace
}  // namespace norva::db::drivers::fb
