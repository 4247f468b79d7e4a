#include "erp/SqlERP.h"

#include <gtest/gtest.h>

#include "base/Texto.h"

namespace norva::erp {
namespace {

using Linhas = std::vector<std::string>;

// The lines as the database gets them, once the translation has read the
// value marks.
Linhas semMarcas(Linhas l) {
  for (auto& x : l) x = base::withoutSqlValueMarks(x);
  return l;
}
std::string semMarcas(const std::string& x) { return base::withoutSqlValueMarks(x); }

TEST(SqlERP, OracleProbesAndUpgradeAsText) {
  EXPECT_EQ(semMarcas(sqlExisteTabela(db::TipoBanco::Oracle, "NOTA_XML_01")),
            (Linhas{"SELECT * FROM ALL_TABLES", "WHERE TABLE_NAME = 'NOTA_XML_01'"}));
  EXPECT_EQ(semMarcas(sqlExisteCampo(db::TipoBanco::Oracle, "nota_xml_01", "status_dominio")),
            (Linhas{"SELECT 1 ", "FROM USER_TAB_COLUMNS ", "WHERE TABLE_NAME = 'NOTA_XML_01'",
                    "  AND COLUMN_NAME = 'STATUS_DOMINIO'"}));
  const Linhas esperado = {
      "ALTER TABLE NOTA_XML_01 ADD STATUS_DOMINIO VARCHAR2(1)", "ALTER TABLE NOTA_XML_01 ADD PROTOCOLO_DOMINIO VARCHAR2(50)",
      "ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR2(1)",  "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR2(50)",
      "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR2(1)",    "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR2(50)"};
  Linhas obtido;
  for (const auto& c : colunasIntegracao()) obtido.push_back(sqlNovaColuna(db::TipoBanco::Oracle, c, "01"));
  EXPECT_EQ(obtido, esperado);
}

TEST(SqlERP, PostgresAndFirebirdStatementsAsTheErpToolsWriteThem) {
  Linhas pg;
  Linhas fb;
  for (const auto& c : colunasIntegracao()) {
    pg.push_back(sqlNovaColuna(db::TipoBanco::PostgreSQL, c, "01"));
    fb.push_back(sqlNovaColuna(db::TipoBanco::Firebird, c, "01"));
  }
  EXPECT_EQ(pg.back(), "ALTER TABLE public.PAGTO_01 ADD protocolo_dominio varchar(50) NULL;");
  EXPECT_EQ(pg.front(), "ALTER TABLE public.nota_xml_01 ADD status_dominio varchar(1) NULL;");
  EXPECT_EQ(fb[3], "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)");
  EXPECT_EQ(semMarcas(sqlExisteTabela(db::TipoBanco::PostgreSQL, "LOG_INTEGRACAO")),
            (Linhas{"SELECT 1", "FROM information_schema.tables", "WHERE table_name = 'log_integracao'",
                    "AND table_schema = 'public'"}));
  EXPECT_EQ(semMarcas(sqlExisteCampo(db::TipoBanco::Firebird, "Pagto_01", "x")),
            (Linhas{"SELECT 1 ", "FROM RDB$RELATION_FIELDS ", "WHERE TRIM(RDB$RELATION_NAME) = 'PAGTO_01'",
                    "  AND TRIM(RDB$FIELD_NAME) = 'X'"}));
  // Outside names are literals, quotes doubled.
  EXPECT_EQ(semMarcas(sqlExisteTabela(db::TipoBanco::Firebird, "A'B").back()), "WHERE RDB$RELATION_NAME = 'A''B'");
}

TEST(SqlERP, UpgradeLogLines) {
  const auto c = colunasIntegracao();
  EXPECT_EQ(linhaColunaCriada(c[0], "01"), "Criado o campo:  tabela: NOTA_XML01 campo: STATUS_DOMINIO");
  EXPECT_EQ(linhaColunaCriada(c[3], "01"), "Criado o campo:  tabela: RECEBER_01 campo: PROTOCOLO_DOMINIO");
  EXPECT_EQ(linhaErroColuna(c[1], "01", "x"),
            "Erro na atualização da base tabela: NOTA_XML_01 campo: PROTOCOLO_DOMINIO ERRO: x");
}

TEST(SqlERP, LogInsertCutsTheMessageBeforeDoublingQuotes) {
  const std::string msg = std::string(249, 'a') + "'" + std::string(50, 'b');  // quote at position 250
  const auto l = sqlLogIntegracao("K'1", "Dominio", "Envio de XML", msg, TStatusLogERP::slErro, "01");
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(semMarcas(l[0]), "INSERT INTO LOG_INTEGRACAO");
  EXPECT_EQ(semMarcas(l[1]), "(CHAVE, APLICACAO, INTEGRACAO, EVENTO, STATUS, DESCRICAO, DATA, HORA, EMPRESA) ");
  EXPECT_EQ(semMarcas(l[2]), "VALUES ");
  EXPECT_EQ(semMarcas(l[3]), "('K''1',");
  EXPECT_EQ(semMarcas(l[4]), "'Contabil',");
  EXPECT_EQ(semMarcas(l[7]), "'2',");
  EXPECT_EQ(semMarcas(l[8]), "'" + std::string(249, 'a') + "'''" + ",");
  EXPECT_EQ(semMarcas(l[9]), "CURRENT_DATE,");
  EXPECT_EQ(semMarcas(l[10]), "CURRENT_TIMESTAMP,");
  EXPECT_EQ(semMarcas(l[11]), "'_01')");
  EXPECT_EQ(semMarcas(sqlLogIntegracao("", "", "", "", TStatusLogERP::slSucesso, "")[11]), "'_')");
  // Every value is written as a value, for the translation to leave alone.
  EXPECT_EQ(l[3], "(" + base::sqlQuote("K'1") + ",");
}

}  // namespace
}  // namespace norva::erp
