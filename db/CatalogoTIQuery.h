#pragma once
// The Oracle catalogue that the column expansion of the dialect translation
// reads: the non-blob columns of a table of the connected user, in column
// order, through a second query on the same connection.
#include "db/translate/Traducao.h"

namespace norva::db {

class TTICustomDatabase;
class TTIDatabase;

class CatalogoTIQuery final : public traducao::Catalogo {
 public:
  explicit CatalogoTIQuery(TTIDatabase& database) : database_(database) {}
  std::vector<std::string> colunas(const std::string& tabela) override;

 private:
  TTIDatabase& database_;
};

}  // namespace norva::db
