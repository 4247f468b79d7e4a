#pragma once
// Translation of the base SQL dialect (Firebird style, with the UDF_ names,
// the bracket macros, TI_BLOB and 'MM/DD/YYYY' date literals) into the dialect
// of the connected database. Pure text passes; the only outside reach is the
// Oracle column catalogue, behind `Catalogo`.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norva::db::traducao {

// Raised when a statement cannot be translated (for example a HORA macro
// whose flag is not a number). Reaches the caller of the query unchanged.
class ErroTraducao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Oracle catalogue as the column expansion reads it: the non-blob columns
// of a table of the connected user, in column order.
class Catalogo {
 public:
  virtual ~Catalogo() = default;
  virtual std::vector<std::string> colunas(const std::string& tabela) = 0;
};

// Translates `sql` (lines joined by CR LF, ending with CR LF) for the
// database kind `driverName` ("FB", "Ora" or "PG"). `catalogo` may be null
// when no Oracle column expansion can be needed.
std::string traduz(const std::string& sql, std::string_view driverName, Catalogo* catalogo);

}  // namespace norva::db::traducao
