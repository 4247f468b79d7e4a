#pragma once
// Renames and single-call rewrites of the base dialect. Each function takes
// the statement text and returns the new text; none keeps state.
#include <cstddef>
#include <string>
#include <string_view>

namespace norva::db::traducao {

// The UDF_ names every kind shares (udf_len, UDF_DAY(, ...), in table order.
std::string RenomeiaComuns(std::string_view s);
// Firebird's own: UDF_MINUTESBETWEEN(, UDF_WEEKDAY(, UDF_HOUR(, UDF_MINUTE(.
std::string RenomeiaFirebird(std::string_view s);
// Oracle's: current_date, current_time(stamp), char_length, coalesce, ASCII_CHAR.
std::string RenomeiaOracle(std::string_view s);

// Position (from 1) in `t` of the ")" that closes the call whose "(" is the
// first character of `t`; 1 when the rest of `t` holds no ")". Quotes are not
// considered.
std::size_t PosFechaParentese(std::string_view t);

// SUBSTRING(x FROM a FOR b) -> SUBSTR(x,a,b), every call.
std::string ConverteSubstring(std::string_view s);

// The first call of `nome` (found ignoring case) becomes (TO_CHAR((x),'fmt')).
std::string ConverteToChar(std::string_view s, std::string_view nome, std::string_view formato);

// The first UDF_MINUTESBETWEEN(a,b) becomes (extract(MINUTE FROM a - b )).
std::string ReescreveMinutosEntre(std::string_view s);

// The first UDF_NVL(x) becomes prefixo + x + ",0)" (prefixo "NVL(" or "COALESCE(").
std::string ReescreveNvl(std::string_view s, std::string_view prefixo);

enum class FormaPosition { Oracle, PostgreSQL };
// POSITION(a, b) and POSITION(a IN b): INSTR(b,a) on Oracle, POSITION(a IN b)
// on PostgreSQL.
std::string ReescrevePosition(std::string_view s, FormaPosition forma);

}  // namespace norva::db::traducao
