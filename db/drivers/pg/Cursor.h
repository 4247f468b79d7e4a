#pragma once
// A PostgreSQL result read row by row, batch by batch (see Conexao.h).
#include "db/drivers/Driver.h"
#include "db/drivers/pg/Cliente.h"

#include <string>
#include <vector>

namespace norva::db::drivers::pg {

class ConexaoPG;

class CursorPG final : public Cursor {
 public:
  // `nome` empty: `lote` is the whole result. Otherwise `lote` is the first
  // batch of the server-side cursor `nome`, `pedidas` rows asked for.
  CursorPG(ConexaoPG& conexao, std::string nome, ResultadoPtr lote, int pedidas = 1);
  ~CursorPG() override;
  CursorPG(const CursorPG&) = delete;
  CursorPG& operator=(const CursorPG&) = delete;

  const std::vector<Coluna>& colunas() const override { return colunas_; }
  bool proxima(std::vector<Valor>& linha) override;
  std::size_t maiorLote() const override { return maiorLote_; }

  // For the connection: whether rows are still to be fetched from the
  // server, and the rest of them read at once (before a roll-back drops the
  // server-side cursor), served after the batch in hand.
  bool temMaisNoServidor() const { return !fim_ && !resto_; }
  void guardaResto(ResultadoPtr resto) { resto_ = std::move(resto); }
  // Asks for the next batch ahead (see ConexaoPG::antecipaLote), and takes
  // its answer: served after the batch in hand, before any rest.
  void antecipa();
  void recebeAntecipado(ResultadoPtr lote) { antecipado_ = std::move(lote); }
  // Rows a first batch of the same statement may ask for, now that its
  // column types are known; 0 when a column sets no width.
  int primeiroLoteDaForma() const { return larguraMaxima_ == 0 ? 0 : proximoLote(); }

 private:
  struct Leitura {
    unsigned tipo;  // type oid
    bool fixo;      // CHAR(n): trailing blanks are padding
  };
  void le(int coluna, Valor& v) const;
  // Rows to ask for in the next batch: as many as kBytesPorLote holds at the
  // widest the columns allow, or one when a column has no such width.
  int proximoLote() const;
  // Moves on to the next batch; false at the end of the rows.
  bool avancaLote();
  // Takes `lote` as the batch in hand.
  void recebeLote(ResultadoPtr lote);

  ConexaoPG& conexao_;
  std::string nome_;
  ResultadoPtr lote_;
  ResultadoPtr resto_;
  ResultadoPtr antecipado_;  // the next batch, read ahead (or its failure)
  int pedidasAntecipadas_ = 0;
  int linha_ = 0;
  int linhas_ = 0;
  int pedidas_ = 0;  // rows asked for in the batch in hand: fewer came, the cursor is at its end
  std::size_t bytesNoLote_ = 0;  // row data of the batch in hand
  std::size_t maiorLote_ = 0;
  // The widest a row can be, in bytes of row data, as the column types
  // tell; 0 when a column has no such width.
  std::size_t larguraMaxima_ = 0;
  bool fim_ = false;
  std::vector<Coluna> colunas_;
  std::vector<Leitura> leitura_;
};

}  // namespace norva::db::drivers::pg
