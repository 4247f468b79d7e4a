#pragma once
// The bracket macros FIRST[...], LIST[...], HORA[...], WEEK_NUMBER[...] and
// the blob marker TI_BLOB(...). Each pass takes the statement text and the
// database kind and returns the new text.
#include <string>
#include <string_view>

#include "db/translate/TipoBanco.h"

namespace norva::db::traducao {

std::string ExpandeList(std::string_view s, TipoBanco tipo);
// Raises ErroTraducao when the flag of a HORA macro is not a Boolean.
std::string ExpandeHora(std::string_view s, TipoBanco tipo);
std::string ExpandeWeekNumber(std::string_view s, TipoBanco tipo);
std::string ExpandeFirst(std::string_view s, TipoBanco tipo);
std::string ExpandeTiBlob(std::string_view s, TipoBanco tipo);

}  // namespace norva::db::traducao
