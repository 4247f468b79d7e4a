#include "erp/SqlERP.h"

#include "base/Texto.h"
#include "erp/Tabelas.h"

#include <array>
#include <string_view>

namespace norva::erp {

using base::sqlQuote;

std::vector<std::string> sqlExisteTabela(const std::string& tipo, const std::string& sTabela) {
  if (tipo == "Ora") return {"SELECT * FROM ALL_TABLES", "WHERE TABLE_NAME = " + sqlQuote(sTabela)};
  if (tipo == "PG") {
    // Unquoted names are stored in small letters.
    return {"SELECT 1", "FROM information_schema.tables",
            "WHERE table_name = " + sqlQuote(base::asciiLower(sTabela)), "AND table_schema = " + sqlQuote("public")};
  }
  return {"SELECT 1 ", "FROM RDB$RELATIONS ", "WHERE RDB$RELATION_NAME = " + sqlQuote(sTabela)};
}

std::vector<std::string> sqlExisteCampo(const std::string& tipo, const std::string& sTabela, const std::string& sCampo) {
  if (tipo == "Ora") {
    return {"SELECT 1 ", "FROM USER_TAB_COLUMNS ", "WHERE TABLE_NAME = " + sqlQuote(base::asciiUpper(sTabela)),
            "  AND COLUMN_NAME = " + sqlQuote(base::asciiUpper(sCampo))};
  }
  if (tipo == "PG") {
    return {"SELECT 1 ", "FROM INFORMATION_SCHEMA.COLUMNS ",
            "WHERE TABLE_NAME = " + sqlQuote(base::asciiLower(sTabela)),
            "  AND COLUMN_NAME = " + sqlQuote(base::asciiLower(sCampo))};
  }
  // The catalogue's names are fixed-width: compare them trimmed.
  return {"SELECT 1 ", "FROM RDB$RELATION_FIELDS ",
          "WHERE TRIM(RDB$RELATION_NAME) = " + sqlQuote(base::asciiUpper(sTabela)),
          "  AND TRIM(RDB$FIELD_NAME) = " + sqlQuote(base::asciiUpper(sCampo))};
}

std::vector<std::string> sqlTamanhoCampo(const std::string& tipo, const std::string& sTabela, const std::string& sCampo) {
  if (tipo == "Ora") {
    // DATA_LENGTH: the translation would make CHAR_LENGTH the function LENGTH.
    return {"SELECT DATA_LENGTH AS TAMANHO ", "FROM USER_TAB_COLUMNS ",
            "WHERE TABLE_NAME = " + sqlQuote(base::asciiUpper(sTabela)),
            "  AND COLUMN_NAME = " + sqlQuote(base::asciiUpper(sCampo))};
  }
  if (tipo == "PG") {
    return {"SELECT CHARACTER_MAXIMUM_LENGTH AS TAMANHO ", "FROM INFORMATION_SCHEMA.COLUMNS ",
            "WHERE TABLE_NAME = " + sqlQuote(base::asciiLower(sTabela)),
            "  AND COLUMN_NAME = " + sqlQuote(base::asciiLower(sCampo))};
  }
  return {"SELECT COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) AS TAMANHO ",
          "FROM RDB$RELATION_FIELDS R ",
          "INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE ",
          "WHERE TRIM(R.RDB$RELATION_NAME) = " + sqlQuote(base::asciiUpper(sTabela)),
          "  AND TRIM(R.RDB$FIELD_NAME) = " + sqlQuote(base::asciiUpper(sCampo))};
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

std::string sqlNovaColuna(const std::string& tipo, const ColunaIntegracao& c, const std::string& E) {
  const std::string n = std::to_string(c.tamanho);
  if (tipo == "Ora") return std::string("ALTER TABLE ") + c.tabela + E + " ADD " + c.coluna + " VARCHAR2(" + n + ")";
  if (tipo == "PG") {
    return std::string("ALTER TABLE ") + c.tabelaPG + E + " ADD " + base::asciiLower(c.coluna) + " varchar(" + n +
           ") NULL;";
  }
  return std::string("ALTER TABLE ") + c.tabela + E + " ADD " + c.coluna + " VARCHAR(" + n + ")";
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
