#pragma once
// Translation of the base SQL dialect (Firebird style, with the UDF_ names,
// the bracket macros, TI_BLOB and 'MM/DD/YYYY' date literals) into the dialect
// of the connected database. Pure text passes; the only outside reach is the
// Oracle column catalogue, behind `Catalogo`.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/translate/TipoBanco.h"

namespace norva::db::traducao {

// Raised when a statement cannot be translated (a HORA macro whose flag is
// not a Boolean). Reaches the caller of the query unchanged.
class ErroTraducao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Oracle catalogue as the column expansion reads it. `colunas` runs the
// statement `linhasCatalogo(tabela)` on the translating query's connection
// (a new query, opened, all rows fetched) and returns the NmCampo of every
// row in the order the rows come. Errors propagate to the caller of `traduz`.
class Catalogo {
 public:
  virtual ~Catalogo() = default;
  virtual std::vector<std::string> colunas(const std::string& tabela) = 0;
};

// The catalogue statement, one entry per line: the columns of `tabela` of
// the connected user, blob and clob columns left out, in column order.
std::vector<std::string> linhasCatalogo(const std::string& tabela, bool semBlobs = true);

// Translates `sql` for the database kind `tipo`. The result has CR LF line
// breaks and ends with CR LF. `catalogo` may be null when no Oracle column
// expansion can be needed.
std::string traduz(const std::string& sql, TipoBanco tipo, Catalogo* catalogo);

// The translation cache of one query object: a statement text equal to the
// last one translated gets the same translation without running the passes
// again. A translation that fails leaves the cache as it was.
class CacheTraducao {
 public:
  const std::string& traduz(const std::string& sql, TipoBanco tipo, Catalogo* catalogo);

  // The statement text last translated, and its translation.
  const std::string& original() const { return FSQLOriginal; }
  const std::string& anterior() const { return FSQLAnterior; }

 private:
  std::string FSQLOriginal;
  std::string FSQLAnterior;
};

}  // namespace norva::db::traducao
