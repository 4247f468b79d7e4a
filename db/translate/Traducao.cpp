#include "db/translate/Traducao.h"

namespace norva::db::traducao {

// Identity until the dialect passes land.
std::string traduz(const std::string& sql, std::string_view, Catalogo*) { return sql; }

}  // namespace norva::db::traducao
