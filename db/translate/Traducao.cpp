#include "db/translate/Traducao.h"

#include "base/Texto.h"

namespace norva::db::traducao {

std::vector<std::string> linhasCatalogo(const std::string& tabela, bool semBlobs) {
  std::vector<std::string> linhas;
  linhas.emplace_back("SELECT T.COLUMN_NAME AS NmCampo FROM USER_TAB_COLUMNS t");
  linhas.push_back("WHERE t.TABLE_NAME = " + base::sqlQuote(tabela));
  if (semBlobs) linhas.push_back("AND Ltrim(Rtrim(T.DATA_TYPE)) NOT IN (" + base::sqlQuote("BLOB") + ", " + base::sqlQuote("CLOB") + ")");
  linhas.emplace_back("ORDER BY T.COLUMN_ID");
  return linhas;
}

const std::string& CacheTraducao::traduz(const std::string& sql, TipoBanco tipo, Catalogo* catalogo) {
  if (sql == FSQLOriginal) return FSQLAnterior;
  // The cache is written only once the translation has succeeded: a failed
  // one must not leave the new text paired with the old translation.
  std::string traduzido = norva::db::traducao::traduz(sql, tipo, catalogo);
  FSQLAnterior = std::move(traduzido);
  FSQLOriginal = sql;
  return FSQLAnterior;
}

}  // namespace norva::db::traducao
