/*
 * Reads the rows of one Oracle query into Valor values. ConexaoOra::abre prepares and runs the
 * statement, then calls define, which asks OCI for each column's type, size, precision and scale,
 * picks a layer type and binds a buffer per column. Each proxima call then fetches one row through
 * the connection's chama, under the query's limit, and converts every buffer. DATE columns arrive
 * as 7 raw bytes, time stamps and numbers as text. The statement is released through the
 * connection when the cursor is destroyed, so the cursor must not outlive its ConexaoOra.
 */
#include "db/drivers/ora/Cursor.h"

#include "db/drivers/ora/Conexao.h"

#include "base/DateTime.h"

#include <charconv>
#include <string_view>

namespace norva::db::drivers::ora {
namespace {

constexpr ub2 kTruncado = 1406;  // ORA-01406: fetched column value was truncated

// DATE in Oracle's own 7 bytes: century and year of the century, each plus
// 100, month, day, and hour, minute and second, each plus 1.
bool leDataOracle(std::string_view b, Valor& v) {
  if (b.size() != 7) return false;
  const auto u = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i])); };
  base::DateTime dt;
  // For example, the bytes 120,120,12,31,24,60,60 give year (120-100)*100 + (120-100) = 2020,
  // month 12, day 31, and 23:59:59.
  dt.year = (u(0) - 100) * 100 + (u(1) - 100);
  dt.month = u(2);
  dt.day = u(3);
  dt.hour = u(4) - 1;
  dt.minute = u(5) - 1;
  dt.second = u(6) - 1;
  if (!dt.isValid()) return false;
  v.defineDataHora(dt.toMillis());
  return true;
}

// A time stamp in the session's format ("DD/MM/YYYY HH24:MI:SS.FF", a zone
// after it ignored), read through the ISO reader.
bool leCarimbo(std::string_view t, Valor& v) {
  // Only the day-first layout is accepted; anything else returns false, and proxima keeps the
  // value as text.
  if (t.size() < 10 || t[2] != '/' || t[5] != '/') return false;
  std::string iso;
  iso.reserve(t.size());
  iso.append(t.substr(6, 4)).append("-").append(t.substr(3, 2)).append("-").append(t.substr(0, 2));
  // Everything from index 10 on, the space and the time, is carried over, so "31/12/2020
  // 08:05:00.123" becomes "2020-12-31 08:05:00.123".
  iso.append(t.substr(10));
  return leDataHora(iso, v);
}

}  // namespace

CursorOra::CursorOra(ConexaoOra& conexao, OCIStmt* st, std::string sql, Limite limite)
    : conexao_(conexao), st_(st), sql_(std::move(sql)), limite_(limite) {}

CursorOra::~CursorOra() { conexao_.libera(st_); }

void CursorOra::define() {
  const Api& a = conexao_.api();
  OCIError* err = conexao_.err();
  ub4 n = 0;
  a.OCIAttrGet(st_, oci::HTYPE_STMT, &n, nullptr, oci::ATTR_PARAM_COUNT, err);
  // A statement with no select-list columns has nothing to read, and no cursor is built for it.
  if (n == 0) throw EDatabaseError("A instrução não devolve um conjunto de resultados", kCodigoUso, sql_);
  colunas_.resize(n);
  // Both vectors are sized once, before any buffer is bound: OCI keeps the addresses of dados,
  // indicador, tamanho and retorno, and a later resize would move them.
  buffers_.resize(n);
  for (ub4 i = 0; i < n; ++i) {
    void* param = nullptr;
    sword r = a.OCIParamGet(st_, oci::HTYPE_STMT, err, &param, i + 1);
    if (r != oci::SUCCESS) throw erro(err, r, sql_);
    ub2 tipo = 0;
    ub2 tamanhoDado = 0;
    sb2 precisao = 0;
    signed char escala = 0;
    OraText* nome = nullptr;
    ub4 tamanhoNome = 0;
    a.OCIAttrGet(param, oci::DTYPE_PARAM, &tipo, nullptr, oci::ATTR_DATA_TYPE, err);
    a.OCIAttrGet(param, oci::DTYPE_PARAM, &tamanhoDado, nullptr, oci::ATTR_DATA_SIZE, err);
    a.OCIAttrGet(param, oci::DTYPE_PARAM, &precisao, nullptr, oci::ATTR_PRECISION, err);
    a.OCIAttrGet(param, oci::DTYPE_PARAM, &escala, nullptr, oci::ATTR_SCALE, err);
    a.OCIAttrGet(param, oci::DTYPE_PARAM, &nome, &tamanhoNome, oci::ATTR_NAME, err);
    // Every attribute is read before the descriptor is freed. The name is copied into c.nome right
    // after this.
    a.OCIDescriptorFree(param, oci::DTYPE_PARAM);

    Coluna& c = colunas_[i];
    Buffer& b = buffers_[i];
    c.nome.assign(reinterpret_cast<const char*>(nome), tamanhoNome);
    ub2 como = oci::SQLT_STR;
    // Text is bound as null-terminated SQLT_STR, with room for up to 4 UTF-8 bytes per character
    // plus the terminator. For example, VARCHAR2(10) gets 41 bytes.
    std::size_t espaco = 4u * tamanhoDado + 1;
    switch (tipo) {
      case oci::SQLT_NUM:
        espaco = kTextoNumero;
        if (escala == -127) {
          c.tipo = TipoDado::dtDouble;  // FLOAT
        } else {
          c.precisao = precisao;
          c.escala = escala;
          // Integers carry no size; scaled values the size of a currency,
          // so the connection's rules pick Int32, Currency or Double.
          c.tamanho = escala == 0 ? 0 : 8;
          // NUMBER(10,2) becomes dtBCD with size 8. NUMBER(20) (precision over 18) and NUMBER(8,6)
          // (scale over 4) become dtFmtBCD.
          c.tipo = (precisao > 0 && precisao <= 18 && escala >= 0 && escala <= 4) ? TipoDado::dtBCD
                                                                                  : TipoDado::dtFmtBCD;
        }
        break;
      case oci::SQLT_IBFLOAT: c.tipo = TipoDado::dtSingle; espaco = 64; break;
      case oci::SQLT_IBDOUBLE: c.tipo = TipoDado::dtDouble; espaco = 64; break;
      // DATE is bound in its binary form, so the session's NLS_DATE_FORMAT never affects it.
      case oci::SQLT_DAT: c.tipo = TipoDado::dtDateTime; como = oci::SQLT_DAT; espaco = 7; break;
      case oci::SQLT_TIMESTAMP:
      case oci::SQLT_TIMESTAMP_TZ:
      case oci::SQLT_TIMESTAMP_LTZ: c.tipo = TipoDado::dtDateTimeStamp; espaco = 64; break;
      // LOBs are read inline as LONG data, up to kLimiteLob bytes. A longer value ends up as a
      // truncation in proxima.
      case oci::SQLT_CLOB: c.tipo = TipoDado::dtHMemo; como = oci::SQLT_LNG; espaco = kLimiteLob; break;
      case oci::SQLT_BLOB: c.tipo = TipoDado::dtBlob; como = oci::SQLT_LBI; espaco = kLimiteLob; break;
      default: c.tipo = TipoDado::dtAnsiString; c.tamanho = tamanhoDado; break;
    }
    b.tipoOracle = como;
    b.dados.resize(espaco);
    OCIDefine* def = nullptr;
    r = a.OCIDefineByPos2(st_, &def, err, i + 1, b.dados.data(), static_cast<std::int64_t>(espaco), como,
                          &b.indicador, &b.tamanho, &b.retorno, oci::DEFAULT);
    if (r != oci::SUCCESS) throw erro(err, r, sql_);
  }
}

bool CursorOra::proxima(std::vector<Valor>& linha) {
  const Api& a = conexao_.api();
  // chama raises every failure other than no data. It keeps ORA-24345 out of the warnings, so a
  // truncated column is reported by the check below.
  const sword r = conexao_.chama(sql_, limite_, true, [&] {
    return a.OCIStmtFetch2(st_, conexao_.err(), 1, oci::FETCH_NEXT, 0, oci::DEFAULT);
  });
  if (r == oci::NO_DATA) return false;
  linha.resize(colunas_.size());
  for (std::size_t i = 0; i < colunas_.size(); ++i) {
    const Buffer& b = buffers_[i];
    Valor& v = linha[i];
    // An indicator of -1 marks SQL NULL.
    if (b.indicador == -1) {
      v.limpa();
      continue;
    }
    // A positive indicator holds the full length, and -2 means it was too long to report. Either
    // way the value did not fit in the buffer.
    if (b.retorno == kTruncado || b.indicador > 0 || b.indicador == -2) {
      const bool lob = b.tipoOracle == oci::SQLT_LNG || b.tipoOracle == oci::SQLT_LBI;
      throw EDatabaseError("Valor da coluna " + colunas_[i].nome +
                               (lob ? " maior que o limite de leitura de " : " maior que o espaço de leitura de ") +
                               std::to_string(b.dados.size()) + " bytes",
                           "ORA-01406", sql_);
    }
    std::string_view texto(b.dados.data(), b.tamanho);
    // The terminator bound for SQLT_STR ends the text, not b.tamanho.
    if (b.tipoOracle == oci::SQLT_STR) texto = std::string_view(b.dados.data());
    bool ok = true;
    switch (colunas_[i].tipo) {
      case TipoDado::dtBCD:
      case TipoDado::dtFmtBCD:
      case TipoDado::dtDouble:
      case TipoDado::dtSingle: ok = leDecimal(texto, v); break;
      case TipoDado::dtDateTime: ok = leDataOracle(texto, v); break;
      case TipoDado::dtDateTimeStamp: ok = leCarimbo(texto, v); break;
      case TipoDado::dtBlob: v.defineBytes().assign(texto); break;
      default: v.defineTexto().assign(texto); break;
    }
    // A value its reader rejects is kept as its raw text, so the row is not lost.
    if (!ok) v.defineTexto().assign(texto);
  }
  return true;
}

}  // namespace norva::db::drivers::ora
