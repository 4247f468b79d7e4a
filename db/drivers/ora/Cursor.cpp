#include "db/drivers/ora/Cursor.h"

#include "db/drivers/ora/Conexao.h"

#include <charconv>

namespace norva::db::drivers::ora {
namespace {

constexpr ub2 kTruncado = 1406;  // ORA-01406: fetched column value was truncated

}  // namespace

CursorOra::CursorOra(ConexaoOra& conexao, OCIStmt* st, std::string sql)
    : conexao_(conexao), st_(st), sql_(std::move(sql)) {}

CursorOra::~CursorOra() { conexao_.libera(st_); }

void CursorOra::define() {
  const Api& a = conexao_.api();
  OCIError* err = conexao_.err();
  ub4 n = 0;
  a.OCIAttrGet(st_, oci::HTYPE_STMT, &n, nullptr, oci::ATTR_PARAM_COUNT, err);
  if (n == 0) throw EDatabaseError("A instrução não devolve um conjunto de resultados", kCodigoUso, sql_);
  colunas_.resize(n);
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
    a.OCIDescriptorFree(param, oci::DTYPE_PARAM);

    Coluna& c = colunas_[i];
    Buffer& b = buffers_[i];
    c.nome.assign(reinterpret_cast<const char*>(nome), tamanhoNome);
    ub2 como = oci::SQLT_STR;
    std::size_t espaco = 4u * tamanhoDado + 1;
    switch (tipo) {
      case oci::SQLT_NUM:
        espaco = 64;
        if (escala == -127) {
          c.tipo = TipoDado::dtDouble;  // FLOAT
        } else {
          c.precisao = precisao;
          c.escala = escala;
          // Integers carry no size; scaled values the size of a currency,
          // so the connection's rules pick Int32, Currency or Double.
          c.tamanho = escala == 0 ? 0 : 8;
          c.tipo = (precisao > 0 && precisao <= 18 && escala >= 0 && escala <= 4) ? TipoDado::dtBCD
                                                                                  : TipoDado::dtFmtBCD;
        }
        break;
      case oci::SQLT_IBFLOAT: c.tipo = TipoDado::dtSingle; espaco = 64; break;
      case oci::SQLT_IBDOUBLE: c.tipo = TipoDado::dtDouble; espaco = 64; break;
      case oci::SQLT_DAT: c.tipo = TipoDado::dtDateTime; espaco = 32; break;
      case oci::SQLT_TIMESTAMP:
      case oci::SQLT_TIMESTAMP_TZ:
      case oci::SQLT_TIMESTAMP_LTZ: c.tipo = TipoDado::dtDateTimeStamp; espaco = 64; break;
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
  const sword r = a.OCIStmtFetch2(st_, conexao_.err(), 1, oci::FETCH_NEXT, 0, oci::DEFAULT);
  if (r == oci::NO_DATA) return false;
  if (r != oci::SUCCESS && r != oci::SUCCESS_WITH_INFO) throw erro(conexao_.err(), r, sql_);
  linha.resize(colunas_.size());
  for (std::size_t i = 0; i < colunas_.size(); ++i) {
    const Buffer& b = buffers_[i];
    Valor& v = linha[i];
    if (b.indicador == -1) {
      v.limpa();
      continue;
    }
    if (b.retorno == kTruncado || b.indicador > 0)
      throw EDatabaseError("Valor da coluna " + colunas_[i].nome + " maior que o limite de leitura de " +
                               std::to_string(kLimiteLob) + " bytes",
                           "ORA-01406", sql_);
    std::string_view texto(b.dados.data(), b.tamanho);
    if (b.tipoOracle == oci::SQLT_STR) texto = std::string_view(b.dados.data());
    bool ok = true;
    switch (colunas_[i].tipo) {
      case TipoDado::dtBCD:
      case TipoDado::dtFmtBCD:
      case TipoDado::dtDouble:
      case TipoDado::dtSingle: ok = leDecimal(texto, v); break;
      case TipoDado::dtDateTime:
      case TipoDado::dtDateTimeStamp: ok = leDataHora(texto, v); break;
      case TipoDado::dtBlob: v.defineBytes().assign(texto); break;
      default: v.defineTexto().assign(texto); break;
    }
    if (!ok) v.defineTexto().assign(texto);
  }
  return true;
}

}  // namespace norva::db::drivers::ora
