#include "db/CatalogoTIQuery.h"

#include "base/Texto.h"
#include "db/TIQuery.h"

namespace norva::db {

std::vector<std::string> CatalogoTIQuery::colunas(const std::string& tabela) {
  TTIQuery q;
  q.SetDatabase(&database_);
  q.SQL().Clear();
  q.SQL().Add("SELECT T.COLUMN_NAME AS NmCampo FROM USER_TAB_COLUMNS t");
  q.SQL().Add("WHERE t.TABLE_NAME = " + base::sqlQuote(tabela));
  q.SQL().Add("AND Ltrim(Rtrim(T.DATA_TYPE)) NOT IN (" + base::sqlQuote("BLOB") + ", " + base::sqlQuote("CLOB") +
              ")");
  q.SQL().Add("ORDER BY T.COLUMN_ID");
  q.Open();
  q.First();
  q.FetchAll();
  std::vector<std::string> out;
  for (; !q.Eof(); q.Next()) out.push_back(base::trim(q.FieldByName("NmCampo").AsString()));
  q.Close();
  return out;
}

}  // namespace norva::db
