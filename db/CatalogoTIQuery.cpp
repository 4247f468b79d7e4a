/*
 * Runs the catalogue query that traducao::linhasCatalogo builds for the table on this connection
 * and returns each row's NmCampo, trimmed, in the order the rows arrive.
 */
#include "db/CatalogoTIQuery.h"

#include "base/Texto.h"
#include "db/TIQuery.h"
#include "db/translate/Traducao.h"

namespace norva::db {

std::vector<std::string> CatalogoTIQuery::colunas(const std::string& tabela) {
  TTIQuery q;
  q.SetDatabase(&database_);
  q.SQL().Clear();
  for (const auto& linha : traducao::linhasCatalogo(tabela)) q.SQL().Add(linha);
  q.Open();
  q.First();
  q.FetchAll();
  std::vector<std::string> out;
  for (; !q.Eof(); q.Next()) out.push_back(base::trim(q.FieldByName("NmCampo").AsString()));
  q.Close();
  return out;
}

}  // namespace norva::db
