#include "db/drivers/pg/Cursor.h"

#include "db/drivers/pg/Conexao.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace norva::db::drivers::pg {
namespace {

// Type oids of the built-in types (fixed by the server's catalogue).
enum Oid : unsigned {
  kBool = 16,
  kBytea = 17,
  kChar = 18,
  kName = 19,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kOid = 26,
  kJson = 114,
  kXml = 142,
  kFloat4 = 700,
  kFloat8 = 701,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kTimetz = 1266,
  kNumeric = 1700,
  kJsonb = 3802,
};

Coluna descreve(const PGresult* r, int i) {
  Coluna c;
  c.nome = PQfname(r, i);
  const unsigned tipo = PQftype(r, i);
  const int mod = PQfmod(r, i);
  switch (tipo) {
    case kBool: c.tipo = TipoDado::dtBoolean; break;
    case kInt2: c.tipo = TipoDado::dtInt16; break;
    case kInt4: c.tipo = TipoDado::dtInt32; break;
    case kInt8:
    case kOid: c.tipo = TipoDado::dtInt64; break;
    case kFloat4: c.tipo = TipoDado::dtSingle; break;
    case kFloat8: c.tipo = TipoDado::dtDouble; break;
    case kNumeric:
      if (mod >= 4) {
        c.precisao = ((mod - 4) >> 16) & 0xffff;
        c.escala = (mod - 4) & 0xffff;
      }
      // Fixed point that fits 18 digits with at most 4 decimals is the BCD
      // kind; any other (and a numeric of no declared size) the formatted one.
      c.tipo = (c.precisao > 0 && c.precisao <= 18 && c.escala <= 4) ? TipoDado::dtBCD : TipoDado::dtFmtBCD;
      break;
    case kDate: c.tipo = TipoDado::dtDate; break;
    case kTime:
    case kTimetz: c.tipo = TipoDado::dtTime; break;
    case kTimestamp:
    case kTimestamptz: c.tipo = TipoDado::dtDateTimeStamp; break;
    case kText:
    case kXml:
    case kJson:
    case kJsonb: c.tipo = TipoDado::dtWideMemo; break;
    case kBytea: c.tipo = TipoDado::dtBlob; break;
    default:
      c.tipo = TipoDado::dtWideString;
      if ((tipo == kVarchar || tipo == kBpchar) && mod >= 4) c.tamanho = mod - 4;
      break;
  }
  return c;
}

// The widest text the server sends for a value of the column, in bytes (the
// client encoding is UTF-8: four bytes a character at most), or 0 when the
// type sets no limit: text, bytea, xml, json, a varchar or numeric declared
// without one, and types the driver does not know.
std::size_t largura(unsigned tipo, int mod) {
  switch (tipo) {
    case kBool:
    case kChar: return 4;  // "t"; a "char" unprintable is sent as \ooo
    case kInt2: return 6;
    case kInt4: return 11;
    case kInt8: return 20;
    case kOid: return 10;
    case kFloat4:
    case kFloat8: return 32;  // -1.2345678901234567e-308, Infinity, NaN
    case kName: return 64;
    case kDate:
    case kTime:
    case kTimetz:
    case kTimestamp:
    case kTimestamptz: return 40;  // 294276-12-31 23:59:59.999999-15:59:59 BC
    case kNumeric:
      // Digits, sign, point and a leading zero.
      return mod >= 4 ? static_cast<std::size_t>(((mod - 4) >> 16) & 0xffff) + 3 : 0;
    case kVarchar:
    case kBpchar: return mod >= 4 ? static_cast<std::size_t>(mod - 4) * 4 : 0;
    default: return 0;
  }
}

std::size_t bytesDoLote(const PGresult* r) {
  std::size_t bytes = 0;
  const int linhas = PQntuples(r);
  const int colunas = PQnfields(r);
  for (int l = 0; l < linhas; ++l)
    for (int c = 0; c < colunas; ++c) bytes += static_cast<std::size_t>(PQgetlength(r, l, c));
  return bytes;
}

int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CursorPG::CursorPG(ConexaoPG& conexao, std::string nome, ResultadoPtr lote, int pedidas)
    : conexao_(conexao), nome_(std::move(nome)), lote_(std::move(lote)) {
  const int n = PQnfields(lote_.get());
  colunas_.reserve(n);
  leitura_.reserve(n);
  bool semLimite = false;
  for (int i = 0; i < n; ++i) {
    colunas_.push_back(descreve(lote_.get(), i));
    const unsigned tipo = PQftype(lote_.get(), i);
    leitura_.push_back({tipo, tipo == kBpchar});
    const std::size_t l = largura(tipo, PQfmod(lote_.get(), i));
    if (l == 0) semLimite = true;
    larguraMaxima_ += l;
  }
  if (semLimite) larguraMaxima_ = 0;
  pedidas_ = pedidas;
  recebeLote(std::move(lote_));
  if (nome_.empty() || linhas_ < pedidas_) fim_ = true;
  // No batch is read ahead of the first one: most selections of one row are
  // read that far and closed, and would wait for a batch they never read.
}

void CursorPG::recebeLote(ResultadoPtr lote) {
  lote_ = std::move(lote);
  linha_ = 0;
  linhas_ = PQntuples(lote_.get());
  bytesNoLote_ = bytesDoLote(lote_.get());
  maiorLote_ = std::max(maiorLote_, bytesNoLote_);
}

int CursorPG::proximoLote() const {
  // A column with no width of its own may hold a row of any size: a count
  // guessed from the rows before would hold a thousand 5 MB documents after
  // a thousand small ones. One row at a time, then; the batch read ahead
  // hides the round trip while the reader works on the row in hand.
  if (larguraMaxima_ == 0) return 1;
  return static_cast<int>(
      std::clamp<std::size_t>(ConexaoPG::kBytesPorLote / larguraMaxima_, 1, ConexaoPG::kLoteMaximo));
}

CursorPG::~CursorPG() {
  if (!nome_.empty()) conexao_.fechaCursor(nome_);
}

void CursorPG::antecipa() {
  if (nome_.empty() || fim_ || resto_ || antecipado_ || conexao_.antecipando(nome_)) return;
  // A batch in hand that fills the bound alone (a row of a large document)
  // is not doubled by reading the next one ahead: the next is asked for
  // when the reader gets there, and the round trip is small beside the
  // work on such a row.
  if (bytesNoLote_ >= ConexaoPG::kBytesPorLote) return;
  pedidasAntecipadas_ = proximoLote();
  conexao_.antecipaLote(nome_, pedidasAntecipadas_);
}

bool CursorPG::avancaLote() {
  if (!antecipado_ && !resto_ && !fim_ && !conexao_.antecipando(nome_)) {
    // Not asked for ahead (another cursor's batch was on its way): that one
    // goes to its cursor, and this one is asked for now the same way, and
    // waited for.
    conexao_.recolheAntecipado();
    pedidasAntecipadas_ = proximoLote();
    conexao_.antecipaLote(nome_, pedidasAntecipadas_);
  }
  if (!antecipado_ && conexao_.antecipando(nome_)) conexao_.recolheAntecipado();
  if (antecipado_) {
    // A failed read stays: every later read reports it again.
    if (PQresultStatus(antecipado_.get()) != PGRES_TUPLES_OK) conexao_.falhaNoLote(nome_, antecipado_.get());
    recebeLote(std::move(antecipado_));
    pedidas_ = pedidasAntecipadas_;
    if (linhas_ < pedidas_) fim_ = true;
  } else if (resto_) {
    recebeLote(std::move(resto_));
    fim_ = true;
  } else if (fim_) {
    return false;
  } else {
    // Could not be asked ahead (a failed transaction, an undone cursor, a
    // link given up): the plain read reports why.
    pedidas_ = pedidasAntecipadas_;
    recebeLote(conexao_.buscaLote(nome_, pedidas_));
    if (linhas_ < pedidas_) fim_ = true;
  }
  if (linhas_ == 0) return false;
  antecipa();
  return true;
}

bool CursorPG::proxima(std::vector<Valor>& linha) {
  if (linha_ >= linhas_ && !avancaLote()) return false;
  linha.resize(colunas_.size());
  for (int i = 0; i < static_cast<int>(colunas_.size()); ++i) le(i, linha[i]);
  // The last row of a batch is the reader's now: the batch goes, so that a
  // document read alone is not held twice while the reader works on it.
  if (++linha_ >= linhas_) {
    lote_.reset();
    bytesNoLote_ = 0;
  }
  return true;
}

void CursorPG::le(int i, Valor& v) const {
  const PGresult* r = lote_.get();
  const int n = PQgetlength(r, linha_, i);
  if (n == 0 && PQgetisnull(r, linha_, i)) {  // a value with bytes is never null
    v.limpa();
    return;
  }
  const char* p = PQgetvalue(r, linha_, i);
  const char* fim = p + n;
  const auto comoTexto = [&] { v.defineTexto().assign(p, fim); };

  switch (leitura_[i].tipo) {
    case kBool: v.defineBooleano(n > 0 && *p == 't'); return;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
      std::int64_t x = 0;
      if (std::from_chars(p, fim, x).ec == std::errc()) v.defineInteiro(x);
      else comoTexto();
      return;
    }
    case kFloat4:
    case kFloat8: {
      double d = 0;
      if (std::from_chars(p, fim, d).ec == std::errc()) v.defineReal(d);
      else v.defineReal(std::strtod(p, nullptr));  // Infinity, NaN
      return;
    }
    case kNumeric:
      if (!leDecimal({p, static_cast<std::size_t>(n)}, v)) comoTexto();
      return;
    case kDate:
      if (!leData({p, static_cast<std::size_t>(n)}, v)) comoTexto();
      return;
    case kTime:
    case kTimetz:
      if (!leHora({p, static_cast<std::size_t>(n)}, v)) comoTexto();
      return;
    case kTimestamp:
    case kTimestamptz:
      if (!leDataHora({p, static_cast<std::size_t>(n)}, v)) comoTexto();
      return;
    case kBytea: {
      std::string& b = v.defineBytes();
      if (n >= 2 && p[0] == '\\' && p[1] == 'x') {
        b.reserve((n - 2) / 2);
        for (const char* q = p + 2; q + 1 < fim; q += 2) b += static_cast<char>(hexa(q[0]) * 16 + hexa(q[1]));
      } else {
        b.assign(p, fim);
      }
      return;
    }
    default: {
      if (leitura_[i].fixo)
        while (fim > p && fim[-1] == ' ') --fim;
      comoTexto();
      return;
    }
  }
}

}  // namespace norva::db::drivers::pg
