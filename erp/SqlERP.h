#pragma once
// The statements the data module sends, as lines of statement text, by
// database kind. Names and values enter
// them only as SQL string literals; the company code, letters and digits
// only, is part of table names.
#include "db/translate/TipoBanco.h"
#include "erp/LogIntegracao.h"
#include "erp/Tabelas.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace norva::erp {

std::vector<std::string> sqlExisteTabela(db::TipoBanco tipo, const std::string& sTabela);
std::vector<std::string> sqlExisteCampo(db::TipoBanco tipo, const std::string& sTabela, const std::string& sCampo);
// The declared length of a text column, as TAMANHO: characters on Firebird
// and PostgreSQL (NULL for a text without limit), bytes on Oracle.
std::vector<std::string> sqlTamanhoCampo(db::TipoBanco tipo, const std::string& sTabela, const std::string& sCampo);

// One integration column of one ERP table.
struct ColunaIntegracao {
  const char* tabela;      // the prefixo() of its table (erp/Tabelas.h): the company code follows
  const char* coluna;
  int tamanho;
  const char* tabelaPG;    // the table prefix of the PostgreSQL statement
  const char* prefixoLog;  // the table prefix of the success line
};

// The six columns, in the order they are checked: the one list of the tables
// that carry integration columns (NOTA_XML, RECEBER, PAGTO).
std::span<const ColunaIntegracao> colunasIntegracao();
// Those of one table, in the same order; none for a table without them.
std::vector<ColunaIntegracao> colunasIntegracao(const TabelaERP& tabela);

// The one-line statement that adds the column for the company code E.
std::string sqlNovaColuna(db::TipoBanco tipo, const ColunaIntegracao& c, const std::string& E);
// The operation log lines of the upgrade.
std::string linhaColunaCriada(const ColunaIntegracao& c, const std::string& E);
std::string linhaErroColuna(const ColunaIntegracao& c, const std::string& E, const std::string& erro);

// One index the service's statements need on an ERP table: its columns, in
// order, and the end of its name.
struct IndiceIntegracao {
  const TabelaERP* tabela;
  const char* sufixo;                  // the name is "NORVA_" + the table's name + "_" + this
  std::array<const char*, 2> colunas;  // a second column, or nullptr
  const char* uso;                     // what searches by it, for check
  // An index on this expression of the table's columns instead (written as
  // the statements write it, so that the servers match the two).
  const char* expressao = nullptr;
};

// Every index, in the order they are checked: the one list of them (the
// upgrade creates them, check reports them).
std::span<const IndiceIntegracao> indicesIntegracao();
std::vector<std::string> colunasDoIndice(const IndiceIntegracao& i);
// What it indexes, as check and the log show it: "A, B", or the expression.
std::string descricaoIndice(const IndiceIntegracao& i);
// Ours are told by this prefix; the name holds the table's name, so that
// each company's index is its own (the names are database-wide on Firebird
// and Oracle, schema-wide on PostgreSQL).
inline constexpr const char* kPrefixoIndice = "NORVA_";
std::string nomeIndice(const IndiceIntegracao& i, const std::string& E);

// The indexes of the tables `tabelas` (names in capitals) as rows TABELA,
// INDICE, VALIDO (1 or 0: PostgreSQL's left by an interrupted concurrent
// build, Firebird's inactive, Oracle's unusable), SIMPLES (1 for an index on
// plain columns: not on an expression nor partial, which answer no plain
// search on the columns), POSICAO (from 1), COLUNA; names in capitals,
// ordered by table, index and position. A table without index gives one row
// with INDICE NULL; a missing table none.
std::vector<std::string> sqlIndicesDasTabelas(db::TipoBanco tipo, const std::vector<std::string>& tabelas);
// The statement that creates the index; `concorrente`: on PostgreSQL, built
// without blocking the table's writers (CONCURRENTLY, which must run outside
// a transaction).
std::string sqlNovoIndice(db::TipoBanco tipo, const IndiceIntegracao& i, const std::string& E, bool concorrente);
// Drops our index `nome` (PostgreSQL: one an interrupted concurrent build left invalid).
std::string sqlRemoveIndice(db::TipoBanco tipo, const std::string& nome, bool concorrente);
// The operation log lines of the indexes, in the columns' wording.
std::string linhaIndiceCriado(const IndiceIntegracao& i, const std::string& E);
std::string linhaIndiceRemovido(const IndiceIntegracao& i, const std::string& E);
std::string linhaErroIndice(const IndiceIntegracao& i, const std::string& E, const std::string& erro);

// The insert of one LOG_INTEGRACAO row (the message cut to 250 characters).
std::vector<std::string> sqlLogIntegracao(const std::string& sChave, const std::string& sIntegracao,
                                          const std::string& sEvento, const std::string& sMensagem,
                                          TStatusLogERP oStatus, const std::string& pEmp);

}  // namespace norva::erp
