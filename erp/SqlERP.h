#pragma once
// The statements the data module sends, as lines of statement text, by
// database kind. Names and values enter
// them only as SQL string literals; the company code, letters and digits
// only, is part of table names.
#include "db/translate/TipoBanco.h"
#include "erp/LogIntegracao.h"
#include "erp/Tabelas.h"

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

// The insert of one LOG_INTEGRACAO row (the message cut to 250 characters).
std::vector<std::string> sqlLogIntegracao(const std::string& sChave, const std::string& sIntegracao,
                                          const std::string& sEvento, const std::string& sMensagem,
                                          TStatusLogERP oStatus, const std::string& pEmp);

}  // namespace norva::erp
