#pragma once
// Rewrites that only Oracle needs: empty-string comparisons as NULL tests,
// no AS after a closing parenthesis, and alias.* spelled out where DISTINCT
// or GROUP BY would otherwise meet blob columns.
#include <string>
#include <string_view>
#include <vector>

namespace norva::db::traducao {

class Catalogo;

// = '' becomes IS NULL, <> '', >= '' and <= '' become IS NOT NULL; the SET
// part of an update or delete that has a WHERE keeps its assignments of ''.
std::string AjustaVazioOracle(std::string_view s);

// Removes an AS that follows ")" (derived tables, scalar subqueries), except
// in a CAST to DECIMAL, INTEGER, VARCHAR, NUMERIC, DATE... or TIME...
std::string RemoveAsOracle(std::string_view s);

struct TBaseAlias {
  std::string NmBase;
};

struct EntradaAlias {
  std::string alias;  // upper case
  TBaseAlias base;
};
using ListaAliases = std::vector<EntradaAlias>;

// The table and alias after every FROM and JOIN, in the order found.
void CarregaAliases(std::string_view s, ListaAliases& lista);

// The column text that replaces the ".*" of `alias`.*: ".C1, ALIAS.C2, ALIAS.C3 ".
std::string ColunasTabela(Catalogo& catalogo, const std::string& tabela, std::string_view alias);

// alias.* spelled out in statements with DISTINCT or GROUP BY. `catalogo`
// may be null only when the statement needs no expansion.
std::string ExpandeColunas(std::string_view s, Catalogo* catalogo);

}  // namespace norva::db::traducao
