/*
 * Gives each data type its enumerator name as text and builds, for each database kind, the rules
 * that decide which type a result column is delivered as. regrasDoDriver returns a fresh list each
 * call. aplicaRegras walks such a list in order, the first match wins, and it falls back to the
 * source type.
 */
#include "db/TipoDado.h"

namespace norva::db {

std::string_view nomeTipo(TipoDado t) {
  switch (t) {
    case TipoDado::dtUnknown: return "dtUnknown";
    case TipoDado::dtBoolean: return "dtBoolean";
    case TipoDado::dtInt16: return "dtInt16";
    case TipoDado::dtInt32: return "dtInt32";
    case TipoDado::dtInt64: return "dtInt64";
    case TipoDado::dtSingle: return "dtSingle";
    case TipoDado::dtDouble: return "dtDouble";
    case TipoDado::dtCurrency: return "dtCurrency";
    case TipoDado::dtBCD: return "dtBCD";
    case TipoDado::dtFmtBCD: return "dtFmtBCD";
    case TipoDado::dtDate: return "dtDate";
    case TipoDado::dtTime: return "dtTime";
    case TipoDado::dtDateTime: return "dtDateTime";
    case TipoDado::dtDateTimeStamp: return "dtDateTimeStamp";
    case TipoDado::dtAnsiString: return "dtAnsiString";
    case TipoDado::dtWideString: return "dtWideString";
    case TipoDado::dtMemo: return "dtMemo";
    case TipoDado::dtWideMemo: return "dtWideMemo";
    case TipoDado::dtHMemo: return "dtHMemo";
    case TipoDado::dtWideHMemo: return "dtWideHMemo";
    case TipoDado::dtBlob: return "dtBlob";
  }
  // Reached only for a value outside the enumerators, such as one cast from an int; it is named
  // like dtUnknown.
  return "dtUnknown";
}

namespace {
using T = TipoDado;
// Shorthand for the tables' inclusive bounds: f(2, 15) admits 2 through 15.
constexpr Faixa f(int a, int b) { return Faixa{a, b}; }
}  // namespace

// Time stamps keep their date. The original rules delivered them as a bare
// time of day, which turned every date they carried into 30/12/1899; the
// rules below deliver them as date-times instead.
std::vector<RegraMapeamento> regrasDoDriver(TipoBanco tipo) {
  switch (tipo) {
    case TipoBanco::Firebird:
      return {
          {T::dtBCD, T::dtDouble, f(2, 21), f(2, 15), {}},
          {T::dtFmtBCD, T::dtDouble, f(2, 21), f(2, 15), {}},
          {T::dtDateTimeStamp, T::dtDateTime, {}, {}, {}},
      };
    case TipoBanco::Oracle:
      // Order matters: a dtBCD with scale 0 fails this rule's scale bound of 2..4. It then reaches
      // the dtInt32 rule, which also needs precision 0..9 and size exactly 0.
      return {
          {T::dtBCD, T::dtCurrency, f(0, 18), f(2, 4), f(2, 8)},
          {T::dtFmtBCD, T::dtDouble, f(0, 38), f(0, 38), f(2, 8)},
          {T::dtBCD, T::dtInt32, f(0, 9), f(0, 0), f(0, 0)},
          {T::dtDateTime, T::dtDate, {}, {}, {}},
          {T::dtDateTimeStamp, T::dtDateTime, {}, {}, {}},
          {T::dtWideHMemo, T::dtHMemo, {}, {}, {}},
      };
    case TipoBanco::PostgreSQL:
      return {
          {T::dtBCD, T::dtCurrency, {}, {}, {}},
          {T::dtFmtBCD, T::dtDouble, {}, {}, {}},
          {T::dtDateTime, T::dtDate, {}, {}, {}},
          {T::dtDateTimeStamp, T::dtDateTime, {}, {}, {}},
          {T::dtWideMemo, T::dtMemo, {}, {}, {}},
          {T::dtWideHMemo, T::dtHMemo, {}, {}, {}},
          {T::dtWideString, T::dtAnsiString, {}, {}, {}},
      };
  }
  // Reached only when tipo is none of the three handled kinds.
  tipoBancoInvalido();
}

TipoDado aplicaRegras(const std::vector<RegraMapeamento>& regras, TipoDado origem, int precisao, int escala,
                      int tamanho) {
  for (const auto& r : regras) {
    if (r.origem != origem) continue;
    // A present bound is inclusive at both ends. For Firebird, a dtBCD of precision 21 and scale
    // 15 becomes dtDouble, while one of precision 22 matches no rule and stays dtBCD.
    if (r.precisao && !r.precisao->contem(precisao)) continue;
    if (r.escala && !r.escala->contem(escala)) continue;
    if (r.tamanho && !r.tamanho->contem(tamanho)) continue;
    return r.destino;
  }
  // No rule matched, or the list was empty: the column keeps its source type.
  return origem;
}

}  // namespace norva::db
