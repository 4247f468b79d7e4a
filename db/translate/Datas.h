#pragma once
// Date literals written 'MM/DD/YYYY' or 'MM/DD/YYYY HH:NN:SS' and the
// day-difference and weekday functions of the base dialect.
#include <string>
#include <string_view>

#include "db/translate/TipoBanco.h"

namespace norva::db::traducao {

// Date literals (day first on Oracle, ISO order on PostgreSQL) and the calls
// of UDF_DAYSBETWEEN, UDF_DAYSPAN and UDF_WEEKDAY. Nothing for Firebird.
std::string AjustaDatas(std::string_view s, TipoBanco tipo);

// Completes the DATEDIFF(DAY, ...) calls that the Firebird renames produce:
// ABS(...) in the plain form, CAST(ABS(...) AS DOUBLE PRECISION) in the
// fractional one; dd/dd/dddd inside them becomes CAST('yyyy-mm-dd' AS DATE).
enum class FormaDateDiff { Simples, Fracionaria };
std::string AjustaDateDiff(std::string_view s, FormaDateDiff forma);

// Whether AjustaDatas rewrites the literal whose text, after its opening
// quote, is `conteudo`.
bool LiteralDeDataConvertido(std::string_view conteudo, TipoBanco tipo);
// Whether `s` holds a dd/dd/dddd that AjustaDateDiff rewrites.
bool ContemDataDateDiff(std::string_view s);

}  // namespace norva::db::traducao
