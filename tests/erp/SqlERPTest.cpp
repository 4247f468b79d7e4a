/*
 * Checks the SQL text builders for Oracle, PostgreSQL and Firebird against exact expected strings.
 * These cover table and column probes, the ALTER TABLEs that add the six integration columns,
 * index creation, dropping and listing, the upgrade's log lines, and the LOG_INTEGRACAO insert.
 * Probe and listing output goes through semMarcas first, so the expected text is what the server
 * receives after translation.
 */
#include "erp/SqlERP.h"

#include <gtest/gtest.h>

#include "base/Texto.h"

#include <algorithm>
#include <stdexcept>

namespace norva::erp {
namespace {

using Linhas = std::vector<std::string>;

// The lines as the database gets them, once the translation has read the
// value marks.
Linhas semMarcas(Linhas l) {
  // The builders wrap literal values in marks that the translation reads; stripping them leaves
  // the plain SQL.
  for (auto& x : l) x = base::withoutSqlValueMarks(x);
  return l;
}
std::string semMarcas(const std::string& x) { return base::withoutSqlValueMarks(x); }

TEST(SqlERP, OracleProbesAndUpgradeAsText) {
  EXPECT_EQ(semMarcas(sqlExisteTabela(db::TipoBanco::Oracle, "NOTA_XML_01")),
            (Linhas{"SELECT * FROM ALL_TABLES", "WHERE TABLE_NAME = 'NOTA_XML_01'"}));
  // Names given in small letters come back in capitals inside the Oracle catalogue literals.
  EXPECT_EQ(semMarcas(sqlExisteCampo(db::TipoBanco::Oracle, "nota_xml_01", "status_dominio")),
            (Linhas{"SELECT 1 ", "FROM USER_TAB_COLUMNS ", "WHERE TABLE_NAME = 'NOTA_XML_01'",
                    "  AND COLUMN_NAME = 'STATUS_DOMINIO'"}));
  const Linhas esperado = {
      "ALTER TABLE NOTA_XML_01 ADD STATUS_DOMINIO VARCHAR2(1)", "ALTER TABLE NOTA_XML_01 ADD PROTOCOLO_DOMINIO VARCHAR2(50)",
      "ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR2(1)",  "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR2(50)",
      "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR2(1)",    "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR2(50)"};
  Linhas obtido;
  // colunasIntegracao yields six entries in the order NOTA_XML, RECEBER, PAGTO, each with
  // STATUS_DOMINIO before PROTOCOLO_DOMINIO; the expected list depends on that order.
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
  // PostgreSQL statements are qualified with public, declare NULL and end with a semicolon;
  // Firebird's carry neither.
  EXPECT_EQ(pg.back(), "ALTER TABLE public.PAGTO_01 ADD protocolo_dominio varchar(50) NULL;");
  EXPECT_EQ(pg.front(), "ALTER TABLE public.nota_xml_01 ADD status_dominio varchar(1) NULL;");
  // Index 3 is the receivables' PROTOCOLO_DOMINIO, by the column order above.
  EXPECT_EQ(fb[3], "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)");
  EXPECT_EQ(semMarcas(sqlExisteTabela(db::TipoBanco::PostgreSQL, "LOG_INTEGRACAO")),
            (Linhas{"SELECT 1", "FROM information_schema.tables", "WHERE table_name = 'log_integracao'",
                    "AND table_schema = 'public'"}));
  // Firebird pads catalogue names, so the probe TRIMs them and compares against both names in
  // capitals ("Pagto_01" becomes 'PAGTO_01').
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

// The index of `tabela` (a prefix) with the name's end `sufixo`.
const IndiceIntegracao& indice(const char* tabela, const char* sufixo) {
  // Linear search by table prefix and name suffix; the throw makes a missing index fail the test
  // with its name.
  for (const auto& i : indicesIntegracao()) {
    if (std::string(i.tabela->prefixo()) == tabela && std::string(i.sufixo) == sufixo) return i;
  }
  throw std::runtime_error(std::string("no index ") + tabela + sufixo);
}

TEST(SqlERP, IndexStatementsByKindWithTheCompanysNames) {
  using db::TipoBanco;
  const auto& documentos = indice("NOTA_XML_", "STATUS");
  const auto& nfce = indice("NOTA_", "CODVEN");
  const auto& log = indice("LOG_INTEGRACAO", "CHAVE");
  // The name is NORVA_ + prefix + company + "_" + suffix: "NOTA_XML_" + "0A1" + "_STATUS".
  EXPECT_EQ(nomeIndice(documentos, "0A1"), "NORVA_NOTA_XML_0A1_STATUS");
  EXPECT_EQ(nomeIndice(log, "0A1"), "NORVA_LOG_INTEGRACAO_CHAVE");  // one table for every company
  // PostgreSQL is tried with and without CONCURRENTLY; the other two servers take false only.
  const std::vector<std::pair<TipoBanco, bool>> casos = {
      {TipoBanco::PostgreSQL, true}, {TipoBanco::PostgreSQL, false}, {TipoBanco::Firebird, false},
      {TipoBanco::Oracle, false}};
  // Per server: PostgreSQL uses small-letter names under public, Firebird declares the expression
  // index with COMPUTED BY, and Oracle writes the expression bare in parentheses.
  const std::vector<Linhas> esperado = {
      {"CREATE INDEX CONCURRENTLY norva_nota_xml_01_status ON public.nota_xml_01 (status_dominio, tipo_emissao)",
       "CREATE INDEX CONCURRENTLY norva_nota_01_codven ON public.nota_01 ((CODVEN||'C'))",
       "DROP INDEX CONCURRENTLY public.norva_nota_xml_01_status"},
      {"CREATE INDEX norva_nota_xml_01_status ON public.nota_xml_01 (status_dominio, tipo_emissao)",
       "CREATE INDEX norva_nota_01_codven ON public.nota_01 ((CODVEN||'C'))",
       "DROP INDEX public.norva_nota_xml_01_status"},
      {"CREATE INDEX NORVA_NOTA_XML_01_STATUS ON NOTA_XML_01 (STATUS_DOMINIO, TIPO_EMISSAO)",
       "CREATE INDEX NORVA_NOTA_01_CODVEN ON NOTA_01 COMPUTED BY (CODVEN||'C')", "DROP INDEX NORVA_NOTA_XML_01_STATUS"},
      {"CREATE INDEX NORVA_NOTA_XML_01_STATUS ON NOTA_XML_01 (STATUS_DOMINIO, TIPO_EMISSAO)",
       "CREATE INDEX NORVA_NOTA_01_CODVEN ON NOTA_01 (CODVEN||'C')", "DROP INDEX NORVA_NOTA_XML_01_STATUS"},
  };
  for (std::size_t k = 0; k < casos.size(); ++k) {
    const auto [tipo, concorrente] = casos[k];
    // Each case builds a column index, an expression index and a drop by name.
    EXPECT_EQ((Linhas{sqlNovoIndice(tipo, documentos, "01", concorrente), sqlNovoIndice(tipo, nfce, "01", concorrente),
                      sqlRemoveIndice(tipo, nomeIndice(documentos, "01"), concorrente)}),
              esperado[k])
        << k;
  }
  // The listing asks for the tables by their names as literals, in small
  // letters on PostgreSQL.
  const auto pg = semMarcas(sqlIndicesDasTabelas(TipoBanco::PostgreSQL, {"NOTA_XML_01", "A'B"}));
  // Names are sent as literals: "A'B" becomes 'a''b', in small letters with its quote doubled.
  EXPECT_NE(std::find(pg.begin(), pg.end(), "WHERE T.relname IN ('nota_xml_01', 'a''b')"), pg.end());
  const auto fb = semMarcas(sqlIndicesDasTabelas(TipoBanco::Firebird, {"NOTA_XML_01"}));
  EXPECT_NE(std::find(fb.begin(), fb.end(), "WHERE R.RDB$RELATION_NAME IN ('NOTA_XML_01')"), fb.end());
}

TEST(SqlERP, IndexLogLinesFollowTheColumnsWording) {
  const auto& chave = indice("NOTA_XML_", "CHAVE");
  EXPECT_EQ(linhaIndiceCriado(chave, "01"), "Criado o índice:  tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_CHAVE (CHAVE)");
  // The parenthesised part lists the index's columns in their order, or its expression for a
  // computed one.
  EXPECT_EQ(linhaIndiceCriado(indice("NOTA_", "FATURA"), "01"),
            "Criado o índice:  tabela: NOTA_01 índice: NORVA_NOTA_01_FATURA (FATURA, CODCLI)");
  EXPECT_EQ(linhaIndiceRemovido(chave, "01"),
            "Removido o índice inválido:  tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_CHAVE");
  EXPECT_EQ(linhaErroIndice(chave, "01", "x"),
            "Erro na atualização da base tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_CHAVE ERRO: x");
}

TEST(SqlERP, LogInsertCutsTheMessageBeforeDoublingQuotes) {
  // 249 'a', a quote, then 50 'b': 300 characters. The message is cut to 250 before quotes are
  // doubled. Cutting after doubling would keep only one quote of the pair.
  const std::string msg = std::string(249, 'a') + "'" + std::string(50, 'b');  // quote at position 250
  const auto l = sqlLogIntegracao("K'1", "Dominio", "Envio de XML", msg, TStatusLogERP::slErro, "01");
  // One element per clause or value: header, column list, VALUES, then the nine values.
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(semMarcas(l[0]), "INSERT INTO LOG_INTEGRACAO");
  EXPECT_EQ(semMarcas(l[1]), "(CHAVE, APLICACAO, INTEGRACAO, EVENTO, STATUS, DESCRICAO, DATA, HORA, EMPRESA) ");
  EXPECT_EQ(semMarcas(l[2]), "VALUES ");
  EXPECT_EQ(semMarcas(l[3]), "('K''1',");
  // 'Contabil' comes from the builder; the "Dominio" argument fills INTEGRACAO.
  EXPECT_EQ(semMarcas(l[4]), "'Contabil',");
  // slErro is stored as '2' (slSucesso as '1').
  EXPECT_EQ(semMarcas(l[7]), "'2',");
  EXPECT_EQ(semMarcas(l[8]), "'" + std::string(249, 'a') + "'''" + ",");
  // DATA and HORA take the server's clock, not a value from the client.
  EXPECT_EQ(semMarcas(l[9]), "CURRENT_DATE,");
  EXPECT_EQ(semMarcas(l[10]), "CURRENT_TIMESTAMP,");
  EXPECT_EQ(semMarcas(l[11]), "'_01')");
  // The company is written with a leading underscore, so an empty one is stored as "_".
  EXPECT_EQ(semMarcas(sqlLogIntegracao("", "", "", "", TStatusLogERP::slSucesso, "")[11]), "'_')");
  // Every value is written as a value, for the translation to leave alone.
  EXPECT_EQ(l[3], "(" + base::sqlQuote("K'1") + ",");
}

}  // namespace
}  // namespace norva::erp
