#include "erp/SqlERP.h"

#include "base/Texto.h"
#include "erp/Tabelas.h"

#include <array>
#include <string_view>

namespace norva::erp {

using base::sqlQuote;
using db::TipoBanco;

std::vector<std::string> sqlExisteTabela(TipoBanco tipo, const std::string& sTabela) {
  switch (tipo) {
    case TipoBanco::Oracle: return {"SELECT * FROM ALL_TABLES", "WHERE TABLE_NAME = " + sqlQuote(sTabela)};
    case TipoBanco::PostgreSQL:
      // Unquoted names are stored in small letters.
      return {"SELECT 1", "FROM information_schema.tables",
              "WHERE table_name = " + sqlQuote(base::asciiLower(sTabela)), "AND table_schema = " + sqlQuote("public")};
    case TipoBanco::Firebird:
      return {"SELECT 1 ", "FROM RDB$RELATIONS ", "WHERE RDB$RELATION_NAME = " + sqlQuote(sTabela)};
  }
  db::tipoBancoInvalido();
}

std::vector<std::string> sqlExisteCampo(TipoBanco tipo, const std::string& sTabela, const std::string& sCampo) {
  switch (tipo) {
    case TipoBanco::Oracle:
      return {"SELECT 1 ", "FROM USER_TAB_COLUMNS ", "WHERE TABLE_NAME = " + sqlQuote(base::asciiUpper(sTabela)),
              "  AND COLUMN_NAME = " + sqlQuote(base::asciiUpper(sCampo))};
    case TipoBanco::PostgreSQL:
      return {"SELECT 1 ", "FROM INFORMATION_SCHEMA.COLUMNS ",
              "WHERE TABLE_NAME = " + sqlQuote(base::asciiLower(sTabela)),
              "  AND COLUMN_NAME = " + sqlQuote(base::asciiLower(sCampo))};
    case TipoBanco::Firebird:
      // The catalogue's names are fixed-width: compare them trimmed.
      return {"SELECT 1 ", "FROM RDB$RELATION_FIELDS ",
              "WHERE TRIM(RDB$RELATION_NAME) = " + sqlQuote(base::asciiUpper(sTabela)),
              "  AND TRIM(RDB$FIELD_NAME) = " + sqlQuote(base::asciiUpper(sCampo))};
  }
  db::tipoBancoInvalido();
}

std::vector<std::string> sqlTamanhoCampo(TipoBanco tipo, const std::string& sTabela, const std::string& sCampo) {
  switch (tipo) {
    case TipoBanco::Oracle:
      // DATA_LENGTH: the translation would make CHAR_LENGTH the function LENGTH.
      return {"SELECT DATA_LENGTH AS TAMANHO ", "FROM USER_TAB_COLUMNS ",
              "WHERE TABLE_NAME = " + sqlQuote(base::asciiUpper(sTabela)),
              "  AND COLUMN_NAME = " + sqlQuote(base::asciiUpper(sCampo))};
    case TipoBanco::PostgreSQL:
      return {"SELECT CHARACTER_MAXIMUM_LENGTH AS TAMANHO ", "FROM INFORMATION_SCHEMA.COLUMNS ",
              "WHERE TABLE_NAME = " + sqlQuote(base::asciiLower(sTabela)),
              "  AND COLUMN_NAME = " + sqlQuote(base::asciiLower(sCampo))};
    case TipoBanco::Firebird:
      return {"SELECT COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) AS TAMANHO ",
              "FROM RDB$RELATION_FIELDS R ",
              "INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE ",
              "WHERE TRIM(R.RDB$RELATION_NAME) = " + sqlQuote(base::asciiUpper(sTabela)),
              "  AND TRIM(R.RDB$FIELD_NAME) = " + sqlQuote(base::asciiUpper(sCampo))};
  }
  db::tipoBancoInvalido();
}

std::span<const ColunaIntegracao> colunasIntegracao() {
  // The success lines of the document table carry its name without the "_",
  // and PAGTO's protocol statement its name in capitals, as the ERP's tools
  // have always written them.
  static constexpr std::array<ColunaIntegracao, 6> kColunas = {{
      {tabelas::kNotaXml.prefixo(), "STATUS_DOMINIO", 1, "public.nota_xml_", "NOTA_XML"},
      {tabelas::kNotaXml.prefixo(), "PROTOCOLO_DOMINIO", 50, "public.nota_xml_", "NOTA_XML"},
      {tabelas::kReceber.prefixo(), "STATUS_DOMINIO", 1, "public.receber_", "RECEBER_"},
      {tabelas::kReceber.prefixo(), "PROTOCOLO_DOMINIO", 50, "public.receber_", "RECEBER_"},
      {tabelas::kPagto.prefixo(), "STATUS_DOMINIO", 1, "public.pagto_", "PAGTO_"},
      {tabelas::kPagto.prefixo(), "PROTOCOLO_DOMINIO", 50, "public.PAGTO_", "PAGTO_"},
  }};
  return kColunas;
}

std::vector<ColunaIntegracao> colunasIntegracao(const TabelaERP& tabela) {
  std::vector<ColunaIntegracao> r;
  for (const auto& c : colunasIntegracao()) {
    if (std::string_view(c.tabela) == tabela.prefixo()) r.push_back(c);
  }
  return r;
}

std::string sqlNovaColuna(TipoBanco tipo, const ColunaIntegracao& c, const std::string& E) {
  const std::string n = std::to_string(c.tamanho);
  switch (tipo) {
    case TipoBanco::Oracle:
      return std::string("ALTER TABLE ") + c.tabela + E + " ADD " + c.coluna + " VARCHAR2(" + n + ")";
    case TipoBanco::PostgreSQL:
      return std::string("ALTER TABLE ") + c.tabelaPG + E + " ADD " + base::asciiLower(c.coluna) + " varchar(" + n +
             ") NULL;";
    case TipoBanco::Firebird:
      return std::string("ALTER TABLE ") + c.tabela + E + " ADD " + c.coluna + " VARCHAR(" + n + ")";
  }
  db::tipoBancoInvalido();
}

std::string linhaColunaCriada(const ColunaIntegracao& c, const std::string& E) {
  return std::string("Criado o campo:  tabela: ") + c.prefixoLog + E + " campo: " + c.coluna;
}

std::string linhaErroColuna(const ColunaIntegracao& c, const std::string& E, const std::string& erro) {
  return std::string("Erro na atualização da base tabela: ") + c.tabela + E + " campo: " + c.coluna + " ERRO: " + erro;
}

std::vector<std::string> sqlLogIntegracao(const std::string& sChave, const std::string& sIntegracao,
                                          const std::string& sEvento, const std::string& sMensagem,
                                          TStatusLogERP oStatus, const std::string& pEmp) {
  return {
      "INSERT INTO LOG_INTEGRACAO",
      "(CHAVE, APLICACAO, INTEGRACAO, EVENTO, STATUS, DESCRICAO, DATA, HORA, EMPRESA) ",
      "VALUES ",
      "(" + sqlQuote(sChave) + ",",
      sqlQuote("Contabil") + ",",
      sqlQuote(sIntegracao) + ",",
      sqlQuote(sEvento) + ",",
      sqlQuote(oStatus == TStatusLogERP::slSucesso ? "1" : "2") + ",",
      // Cut before the quotes are doubled, so a quote at the edge is never halved.
      sqlQuote(base::utf16Left(sMensagem, 250)) + ",",
      "CURRENT_DATE,",
      "CURRENT_TIMESTAMP,",
      sqlQuote("_" + pEmp) + ")",
  };
}

}  // namespace norva::erp
