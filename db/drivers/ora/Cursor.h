#pragma once
// An Oracle result fetched row by row (the client reads ahead in batches,
// see ConexaoOra::abre). DATE is defined in Oracle's 7-byte form; every
// other column as text (or bytes for BLOB) and parsed into the column's
// type; large objects are read whole up to kLimiteLob and fail loudly beyond
// it rather than be cut, and so does any value longer than its buffer.
#include "db/drivers/Driver.h"
#include "db/drivers/ora/Cliente.h"

#include <memory>
#include <string>
#include <vector>

namespace norva::db::drivers::ora {

class ConexaoOra;

class CursorOra final : public Cursor {
 public:
  static constexpr std::size_t kLimiteLob = 16u << 20;
  // A NUMBER as text: at most 64 characters (TO_CHAR's TM9 form turns to
  // scientific notation past them), a sign that may come beside them, and
  // the terminator.
  static constexpr std::size_t kTextoNumero = 64 + 2;

  // `limite`: the statement's, which each fetch also runs under.
  CursorOra(ConexaoOra& conexao, OCIStmt* st, std::string sql, Limite limite);
  ~CursorOra() override;
  CursorOra(const CursorOra&) = delete;
  CursorOra& operator=(const CursorOra&) = delete;

  OCIStmt* instrucao() const { return st_; }
  // Describes the executed statement's columns and binds their buffers.
  void define();

  const std::vector<Coluna>& colunas() const override { return colunas_; }
  bool proxima(std::vector<Valor>& linha) override;

 private:
  struct Buffer {
    std::vector<char> dados;
    ub2 tipoOracle = 0;
    sb2 indicador = 0;
    ub4 tamanho = 0;
    ub2 retorno = 0;
  };

  ConexaoOra& conexao_;
  OCIStmt* st_;
  std::string sql_;
  Limite limite_;
  std::vector<Coluna> colunas_;
  std::vector<Buffer> buffers_;
};

}  // namespace norva::db::drivers::ora
