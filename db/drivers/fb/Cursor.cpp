/*
 * Wraps one prepared Firebird statement as a row cursor. prepara allocates the statement and an
 * XSQLDA, enlarges it when the statement has more than the 20 columns first allotted, and binds a
 * data buffer and a null indicator to each column. executa or executaDescartando then runs it.
 * proxima fetches one row at a time into those buffers, and le turns each column into a Valor,
 * reading blobs by id through leBlob. Fetches and blob reads run through conexao_.comLimite with
 * the cursor's limit and cancel flag, while bytesDaLinha_ and maiorLote_ track the largest row.
 */
#include "db/drivers/fb/Cursor.h"

#include "db/drivers/fb/Conexao.h"

#include <algorithm>
#include <cstring>

namespace norva::db::drivers::fb {
namespace {

constexpr std::int64_t kMsPorDia = 86'400'000;
constexpr ISC_DATE kDiaZero = 15018;  // 30/12/1899 in Firebird's day count (from 17/11/1858)
// The blob buffer a cursor keeps between rows, at most.
constexpr std::size_t kBlobGuardado = 64 * 1024;

// For example, d = kDiaZero + 1 gives 86,400,000 ms, one day past the day zero.
std::int64_t msDaData(ISC_DATE d) { return (static_cast<std::int64_t>(d) - kDiaZero) * kMsPorDia; }
// For example, t = 10,000 (one second) gives 1,000 ms.
std::int64_t msDaHora(ISC_TIME t) { return static_cast<std::int64_t>(t) / 10; }  // t in 1/10000 s

// Takes the alias, falling back to the column's own name, and converts it to UTF-8 from the
// connection's character set. Integer types with a negative scale become dtBCD with a fixed
// precision of 4, 9 or 18. For example, SQL_LONG with sqlscale -2 gives BCD precision 9, scale 2.
// Any type not listed, such as SQL_TEXT or SQL_VARYING, becomes an ansi string of sqllen bytes.
Coluna descreve(const XSQLVAR& v, ConjuntoConexao conjunto) {
  Coluna c;
  c.nome.assign(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
  if (c.nome.empty()) c.nome.assign(v.sqlname, static_cast<std::size_t>(v.sqlname_length));
  std::string utf8;
  doServidor(c.nome.data(), c.nome.size(), utf8, conjunto);
  c.nome = utf8;
  // Masks off the low bit, which only flags a nullable column.
  const int tipo = v.sqltype & ~1;
  const auto inteiro = [&](TipoDado semEscala, int precisao) {
    if (v.sqlscale < 0) {
      c.tipo = TipoDado::dtBCD;
      c.precisao = precisao;
      c.escala = -v.sqlscale;
    } else {
      c.tipo = semEscala;
    }
  };
  switch (tipo) {
    case SQL_SHORT: inteiro(TipoDado::dtInt16, 4); break;
    case SQL_LONG: inteiro(TipoDado::dtInt32, 9); break;
    case SQL_INT64: inteiro(TipoDado::dtInt64, 18); break;
    case SQL_FLOAT: c.tipo = TipoDado::dtSingle; break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: c.tipo = TipoDado::dtDouble; break;
    case SQL_TYPE_DATE: c.tipo = TipoDado::dtDate; break;
    case SQL_TYPE_TIME: c.tipo = TipoDado::dtTime; break;
    case SQL_TIMESTAMP: c.tipo = TipoDado::dtDateTimeStamp; break;
    case SQL_BLOB: c.tipo = v.sqlsubtype == 1 ? TipoDado::dtMemo : TipoDado::dtBlob; break;
    case SQL_BOOLEAN: c.tipo = TipoDado::dtBoolean; break;
    default:
      c.tipo = TipoDado::dtAnsiString;
      c.tamanho = v.sqllen;
      break;
  }
  return c;
}

}  // namespace

CursorFB::CursorFB(ConexaoFB& conexao, Limite limite) : conexao_(conexao), limite_(limite) {}

CursorFB::~CursorFB() {
  // Drops the statement only when one was allocated.
  if (st_ != 0) conexao_.semFalhar([&](Status& s) { isc_dsql_free_statement(&s, &st_, DSQL_drop); });
}

// Zeroing clears every pointer and length in the block; sqln tells the client how many XSQLVAR
// slots it may fill. Replacing da_ frees the previous block.
void CursorFB::aloca(int n) {
  da_ = std::make_unique<char[]>(XSQLDA_LENGTH(n));
  std::memset(da_.get(), 0, XSQLDA_LENGTH(n));
  da()->version = SQLDA_VERSION1;
  da()->sqln = static_cast<ISC_SHORT>(n);
}

void CursorFB::prepara(const std::string& texto, const std::string& sql) {
  sql_ = sql;
  aloca(20);
  conexao_.comPrazo(sql, [&](Status& s) {
    isc_dsql_allocate_statement(&s, conexao_.db(), &st_);
    if (s.falhou()) return;
    isc_dsql_prepare(&s, conexao_.tr(), &st_, 0, texto.c_str(), kDialeto, da());
  });
  // Prepare reports the real column count in sqld even when it exceeds sqln. The block is then
  // regrown and described again so that every column gets filled in.
  if (da()->sqld > da()->sqln) {
    aloca(da()->sqld);
    conexao_.comPrazo(sql, [&](Status& s) { isc_dsql_describe(&s, &st_, kDialeto, da()); });
  }
  const int n = da()->sqld;
  // A statement with no output columns is rejected, so a prepared cursor always has at least one
  // column.
  if (n == 0) throw EDatabaseError("A instrução não devolve um conjunto de resultados", kCodigoUso, sql);
  dados_.resize(n);
  nulos_.assign(n, 0);
  colunas_.reserve(n);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = da()->sqlvar[i];
    colunas_.push_back(descreve(v, conexao_.conjunto()));
    std::size_t tamanho = static_cast<std::size_t>(v.sqllen);
    // SQL_VARYING data starts with a short length prefix, which le reads back, so the buffer needs
    // room for it too.
    if ((v.sqltype & ~1) == SQL_VARYING) tamanho += sizeof(short);
    dados_[i] = std::make_unique<char[]>(tamanho + 1);
    v.sqldata = dados_[i].get();
    v.sqlind = &nulos_[i];
    // Setting the low bit makes the client write each column's null state into nulos_[i], which le
    // checks first.
    v.sqltype |= 1;  // always ask for the null indicator
  }
}

void CursorFB::executa(Status& s) { isc_dsql_execute(&s, conexao_.tr(), &st_, kDialeto, nullptr); }

void CursorFB::executaDescartando(Status& s) {
  const char pedido[] = {isc_info_sql_stmt_type};
  char resposta[16] = {};
  isc_dsql_sql_info(&s, &st_, sizeof pedido, pedido, sizeof resposta, resposta);
  if (s.falhou()) return;
  int tipo = 0;
  // The reply holds the item byte, a 2-byte length, then the value, both decoded by
  // isc_vax_integer. If the first byte is not the item, tipo stays 0 and the statement goes
  // through execute2.
  if (resposta[0] == isc_info_sql_stmt_type) tipo = isc_vax_integer(resposta + 3, static_cast<short>(isc_vax_integer(resposta + 1, 2)));
  // A select only opens its cursor. Any other statement runs with da() as output, so a row of
  // outputs lands in the column buffers and is never read.
  if (tipo == isc_info_sql_stmt_select || tipo == isc_info_sql_stmt_select_for_upd) executa(s);
  else isc_dsql_execute2(&s, conexao_.tr(), &st_, kDialeto, nullptr, da());
}

bool CursorFB::proxima(std::vector<Valor>& linha) {
  ISC_STATUS r = 0;
  conexao_.comLimite(limite_, sql_, [&](Status& s) { r = isc_dsql_fetch(&s, &st_, kDialeto, da()); }, &cancelado_);
  // 100 is the fetch's end-of-data result; linha is left as it was.
  if (r == 100) return false;
  linha.resize(colunas_.size());
  bytesDaLinha_ = 0;
  for (std::size_t i = 0; i < colunas_.size(); ++i) le(da()->sqlvar[i], linha[i]);
  // Keeps the largest row in bytes seen so far, which maiorLote reports.
  maiorLote_ = std::max(maiorLote_, bytesDaLinha_);
  return true;
}

void CursorFB::le(const XSQLVAR& var, Valor& v) {
  // A negative indicator marks SQL NULL; the buffer's contents are not read.
  if (*var.sqlind < 0) {
    v.limpa();
    return;
  }
  const char* d = var.sqldata;
  // Fixed-width types count their whole sqllen; varying text and blobs add their actual lengths
  // further on.
  if ((var.sqltype & ~1) != SQL_VARYING && (var.sqltype & ~1) != SQL_BLOB)
    bytesDaLinha_ += static_cast<std::size_t>(var.sqllen);
  // For example, x = 12345 with sqlscale -2 becomes defineDecimal(12345, 2).
  const auto comEscala = [&](std::int64_t x) {
    if (var.sqlscale < 0) v.defineDecimal(x, -var.sqlscale);
    else v.defineInteiro(x);
  };
  switch (var.sqltype & ~1) {
    case SQL_TEXT: {
      std::size_t n = static_cast<std::size_t>(var.sqllen);
      while (n > 0 && d[n - 1] == ' ') --n;  // CHAR(n) padding
      doServidor(d, n, v.defineTexto(), conexao_.conjunto());
      return;
    }
    case SQL_VARYING: {
      short n = 0;
      std::memcpy(&n, d, sizeof n);
      bytesDaLinha_ += static_cast<std::size_t>(n);
      doServidor(d + sizeof n, static_cast<std::size_t>(n), v.defineTexto(), conexao_.conjunto());
      return;
    }
    case SQL_SHORT: {
      short x = 0;
      std::memcpy(&x, d, sizeof x);
      comEscala(x);
      return;
    }
    case SQL_LONG: {
      ISC_LONG x = 0;
      std::memcpy(&x, d, sizeof x);
      comEscala(x);
      return;
    }
    case SQL_INT64: {
      ISC_INT64 x = 0;
      std::memcpy(&x, d, sizeof x);
      comEscala(x);
      return;
    }
    case SQL_FLOAT: {
      float x = 0;
      std::memcpy(&x, d, sizeof x);
      v.defineReal(x);
      return;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double x = 0;
      std::memcpy(&x, d, sizeof x);
      v.defineReal(x);
      return;
    }
    case SQL_TYPE_DATE: {
      ISC_DATE x = 0;
      std::memcpy(&x, d, sizeof x);
      v.defineDataHora(msDaData(x));
      return;
    }
    case SQL_TYPE_TIME: {
      ISC_TIME x = 0;
      std::memcpy(&x, d, sizeof x);
      // A time alone carries no day part, only milliseconds since midnight.
      v.defineDataHora(msDaHora(x));
      return;
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP x{};
      std::memcpy(&x, d, sizeof x);
      // For example, the date kDiaZero + 1 with the time 36,000,000 (one hour) gives 86,400,000 +
      // 3,600,000 = 90,000,000 ms.
      v.defineDataHora(msDaData(x.timestamp_date) + msDaHora(x.timestamp_time));
      return;
    }
    case SQL_BOOLEAN: v.defineBooleano(*d != 0); return;
    case SQL_BLOB: {
      ISC_QUAD id{};
      std::memcpy(&id, d, sizeof id);
      leBlob(id, v, var.sqlsubtype == 1);
      return;
    }
    // Any unlisted type is copied as its raw sqllen bytes.
    default: v.defineTexto().assign(d, static_cast<std::size_t>(var.sqllen)); return;
  }
}

void CursorFB::leBlobBruto(const ISC_QUAD& idConst, Status& s) {
  // Copied because isc_open_blob2 takes a non-const id.
  ISC_QUAD id = idConst;
  isc_blob_handle h = 0;
  isc_open_blob2(&s, conexao_.db(), conexao_.tr(), &h, &id, 0, nullptr);
  if (s.falhou()) return;
  blob_.clear();
  char buf[32768];
  for (;;) {
    unsigned short lidos = 0;
    const ISC_STATUS r = isc_get_segment(&s, &h, &lidos, sizeof buf, buf);
    // isc_segment means the buffer held only part of a segment, so its bytes are appended and the
    // loop goes on. A failure ends the loop: at isc_segstr_eof the read is complete, and otherwise
    // the blob is closed with a separate Status so that s keeps the original error.
    if (r != 0 && r != isc_segment) {
      if (s.codigo() == isc_segstr_eof) break;
      Status fecha;
      isc_close_blob(&fecha, &h);
      return;
    }
    blob_.append(buf, lidos);
  }
  // Clears the end-of-blob status so that only a failing close is left in s.
  s = Status{};
  isc_close_blob(&s, &h);
}

void CursorFB::leBlob(const ISC_QUAD& id, Valor& v, bool texto) {
  // Blob reads run under the same limit and cancel flag as the fetch.
  conexao_.comLimite(limite_, sql_, [&](Status& s) { leBlobBruto(id, s); }, &cancelado_);
  bytesDaLinha_ += blob_.size();
  // Blob subtype 1 holds text in the connection's character set; any other subtype is kept as raw
  // bytes.
  if (texto) doServidor(blob_.data(), blob_.size(), v.defineTexto(), conexao_.conjunto());
  else v.defineBytes().assign(blob_);
  // The value holds its own copy: a document's worth of buffer is not kept
  // for the rest of the walk beside it.
  if (blob_.capacity() > kBlobGuardado) std::string().swap(blob_);
}

}  // namespace norva::db::drivers::fb
