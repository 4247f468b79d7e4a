/*
 * Builds, in the base dialect, the list of statements the system sends to the ERP database, each
 * with a name, the database kinds it goes to and its text. statementsDoSistema quotes every
 * ValoresSistema value through base::sqlQuote before splicing it in, except empresa, which is
 * spliced unquoted into table and index names as a suffix. Schema statements exist once per kind
 * in that kind's own syntax, while the flow statements go to all three kinds unchanged. The
 * returned order is the order of the add calls, and juntaLinhas produces the CR LF text.
 */
#pragma once
// Every statement the system itself sends to the ERP database, written in the
// base dialect exactly as the flows build them (one clause per line, values
// as SQL string literals), for the translation tests, the benchmark and the
// runs against real servers.
#include <string>
#include <vector>

#include "base/Texto.h"
#include "db/translate/TipoBanco.h"

namespace norva::testes {

// nome is not unique: the per-kind schema variants share one name, so a statement is told apart by
// nome together with tipos.
struct StatementSistema {
  std::string nome;
  std::vector<db::TipoBanco> tipos;  // database kinds the statement is sent to
  std::string texto;               // lines joined by CR LF, with a final CR LF
};

// Values quoted into the statements. The defaults look like real data; tests
// of the literal protection pass values full of dialect words.
struct ValoresSistema {
  // Spliced bare into every table and index name, so it must be usable as part of an identifier.
  // With a leading underscore and quoted, it is compared against EMP_PAT.
  std::string empresa = "01";
  std::string protocolo = "7f3c9a2e-1b4d-4e8a-9c61-0d2b5e8f4a17";
  std::string chave = "35200114200166000187550010000001231000001234";
  // numero and numAp key the receivable and payable updates and are always quoted, so the database
  // compares them as text.
  std::string numero = "12/1";
  std::string numAp = "345";
  // Written into STATUS_DOMINIO by both confirmation updates.
  std::string status = "S";
  std::string chaveLog = "000123";
  std::string evento = "Envio de XML";
  // Before quoting into the log insert, the text is cut with base::utf16Left to 250. The insert
  // also writes CURRENT_DATE and CURRENT_TIMESTAMP, which the translation adapts per kind.
  std::string mensagem = "Enviado o XML(NOTAS SAIDA): 35200114200166000187550010000001231000001234";
};

// Every line, the last included, gets CR LF, matching the form texto documents. An empty list
// gives an empty string.
inline std::string juntaLinhas(const std::vector<std::string>& linhas) {
  std::string s;
  for (const std::string& l : linhas) s += l + "\r\n";
  return s;
}

// add captures out by reference and appends, so each call lands after the previous one. Each loop
// below appends one statement per round.
inline std::vector<StatementSistema> statementsDoSistema(const ValoresSistema& v = {}) {
  // Every value goes through q, so it enters a statement as a single literal with its quotes
  // doubled.
  const auto q = [](const std::string& x) { return base::sqlQuote(x); };
  const std::string& e = v.empresa;
  constexpr db::TipoBanco FB = db::TipoBanco::Firebird;
  constexpr db::TipoBanco Ora = db::TipoBanco::Oracle;
  constexpr db::TipoBanco PG = db::TipoBanco::PostgreSQL;
  const std::vector<db::TipoBanco> todos{FB, Ora, PG};
  std::vector<StatementSistema> out;
  const auto add = [&](std::string nome, std::vector<db::TipoBanco> tipos, std::vector<std::string> linhas) {
    out.push_back({std::move(nome), std::move(tipos), juntaLinhas(linhas)});
  };

  // The integration cycle.
  add("cycle: series flag", todos, {"SELECT EMP_CONTR_SERIE ", "FROM EMPRESA", "WHERE EMP_PAT = " + q("_" + e)});
  // The same read without a WHERE, sent to every kind like its filtered twin above.
  add("cycle: series flag, no company code", todos, {"SELECT EMP_CONTR_SERIE ", "FROM EMPRESA"});
  // Each of the four types adds one selection and one update, so eight statements come from this
  // loop. Types "0" and "3" also filter out rows with BAIXADO or IMPORTANDO set to 'S'.
  for (const std::string t : {"0", "1", "2", "3"}) {
    std::vector<std::string> l{"SELECT XML, CHAVE", "FROM NOTA_XML_" + e, "WHERE TIPO_EMISSAO = " + q(t)};
    if (t == "0" || t == "3") {
      l.push_back("AND (BAIXADO <> " + q("S") + " OR BAIXADO IS NULL)");
      l.push_back("AND (IMPORTANDO <> " + q("S") + " OR IMPORTANDO IS NULL)");
    }
    // q("") gives the empty literal ''. In a WHERE, the Oracle translation turns these = '' tests
    // into IS NULL.
    l.push_back("AND (STATUS_DOMINIO = " + q("") + " OR STATUS_DOMINIO IS NULL)");
    l.push_back("AND (PROTOCOLO_DOMINIO = " + q("") + " OR PROTOCOLO_DOMINIO IS NULL)");
    l.push_back("AND (XML IS NOT NULL)");
    add("cycle: upload selection, type " + t, todos, l);
    // The flows write the SET on its own line and start the second assignment with a comma, and
    // the text keeps that shape.
    add("cycle: upload update, type " + t, todos,
        {"UPDATE NOTA_XML_" + e + " SET ", "PROTOCOLO_DOMINIO = " + q(v.protocolo), ",STATUS_DOMINIO = " + q("I"),
         "WHERE TIPO_EMISSAO = " + q(t), "AND CHAVE = " + q(v.chave)});
  }

  // Schema probes and upgrade, each in the form of its own kind.
  add("schema: table probe", {Ora}, {"SELECT * FROM ALL_TABLES", "WHERE TABLE_NAME = " + q("LOG_INTEGRACAO")});
  // The PostgreSQL probe names the table in lower case and restricts it to the public schema.
  add("schema: table probe", {PG},
      {"SELECT 1", "FROM information_schema.tables", "WHERE table_name = " + q("log_integracao"),
       "AND table_schema = " + q("public")});
  add("schema: table probe", {FB},
      {"SELECT 1 ", "FROM RDB$RELATIONS ", "WHERE RDB$RELATION_NAME = " + q("LOG_INTEGRACAO")});
  const std::string tabela = "NOTA_XML_" + e;
  add("schema: column probe", {Ora},
      {"SELECT 1 ", "FROM USER_TAB_COLUMNS ", "WHERE TABLE_NAME = " + q(tabela),
       "  AND COLUMN_NAME = " + q("STATUS_DOMINIO")});
  add("schema: column probe", {PG},
      {"SELECT 1 ", "FROM INFORMATION_SCHEMA.COLUMNS ", "WHERE TABLE_NAME = " + q(base::asciiLower(tabela)),
       "  AND COLUMN_NAME = " + q("status_dominio")});
  // Firebird's RDB$ name columns are fixed-width and padded with blanks, hence TRIM before
  // comparing.
  add("schema: column probe", {FB},
      {"SELECT 1 ", "FROM RDB$RELATION_FIELDS ", "WHERE TRIM(RDB$RELATION_NAME) = " + q(tabela),
       "  AND TRIM(RDB$FIELD_NAME) = " + q("STATUS_DOMINIO")});
  // Three base names times two columns times three kinds give eighteen "schema: add" statements,
  // which doTipo in the server test moves to the front.
  for (const std::string base : {"NOTA_XML_", "RECEBER_", "PAGTO_"}) {
    // pg lower-cases every base except PAGTO_, and only the protocol ALTER uses it. The status
    // ALTER lower-cases every base directly.
    const std::string pg = base == "PAGTO_" ? "PAGTO_" : base::asciiLower(base);
    add("schema: add status to " + base + e, {Ora}, {"ALTER TABLE " + base + e + " ADD STATUS_DOMINIO VARCHAR2(1)"});
    add("schema: add protocol to " + base + e, {Ora},
        {"ALTER TABLE " + base + e + " ADD PROTOCOLO_DOMINIO VARCHAR2(50)"});
    add("schema: add status to " + base + e, {PG},
        {"ALTER TABLE public." + base::asciiLower(base) + e + " ADD status_dominio varchar(1) NULL;"});
    add("schema: add protocol to " + base + e, {PG},
        {"ALTER TABLE public." + pg + e + " ADD protocolo_dominio varchar(50) NULL;"});
    add("schema: add status to " + base + e, {FB}, {"ALTER TABLE " + base + e + " ADD STATUS_DOMINIO VARCHAR(1)"});
    add("schema: add protocol to " + base + e, {FB},
        {"ALTER TABLE " + base + e + " ADD PROTOCOLO_DOMINIO VARCHAR(50)"});
  }
  // The service's indexes: the listing of those of its tables, then one made
  // (on plain columns, and on the expression an NFC-e's receivable joins by)
  // and one dropped. PostgreSQL's build is sent CONCURRENTLY outside any
  // transaction; inside one (work pending) it is this plain form.
  const std::string tabelas = q("NOTA_XML_" + e) + ", " + q("NOTA_" + e) + ", " + q("LOG_INTEGRACAO");
  // tabelas quotes the three table names in upper case, and the PostgreSQL listing lower-cases the
  // whole quoted list with asciiLower. Every listing returns the same columns, ordered by table,
  // index and position. VALIDO is 0 only for an UNUSABLE index, and SIMPLES is 1 only for a NORMAL
  // index type.
  add("schema: index listing", {Ora},
      {"SELECT T.TABLE_NAME AS TABELA, I.INDEX_NAME AS INDICE,",
       "CASE WHEN I.STATUS = 'UNUSABLE' THEN 0 ELSE 1 END AS VALIDO,",
       "CASE WHEN I.INDEX_TYPE = 'NORMAL' THEN 1 ELSE 0 END AS SIMPLES,",
       "C.COLUMN_POSITION AS POSICAO, C.COLUMN_NAME AS COLUNA", "FROM USER_TABLES T",
       "LEFT JOIN USER_INDEXES I ON I.TABLE_NAME = T.TABLE_NAME",
       "LEFT JOIN USER_IND_COLUMNS C ON C.INDEX_NAME = I.INDEX_NAME", "WHERE T.TABLE_NAME IN (" + tabelas + ")",
       "ORDER BY 1, 2, 5"});
  // generate_subscripts yields one row per entry of indkey, joined to its column through attnum.
  // K.n + 1 starts the positions at 1, as Oracle's COLUMN_POSITION does. SIMPLES is 1 only when
  // the index has neither an expression nor a predicate, and relkind limits the rows to ordinary
  // and partitioned tables.
  add("schema: index listing", {PG},
      {"SELECT UPPER(T.relname) AS TABELA, UPPER(I.relname) AS INDICE,",
       "CASE WHEN X.indisvalid THEN 1 ELSE 0 END AS VALIDO,",
       "CASE WHEN X.indexprs IS NULL AND X.indpred IS NULL THEN 1 ELSE 0 END AS SIMPLES,",
       "K.n + 1 AS POSICAO, UPPER(A.attname) AS COLUNA", "FROM pg_class T",
       "JOIN pg_namespace N ON N.oid = T.relnamespace", "LEFT JOIN pg_index X ON X.indrelid = T.oid",
       "LEFT JOIN pg_class I ON I.oid = X.indexrelid",
       "LEFT JOIN LATERAL generate_subscripts(X.indkey, 1) AS K(n) ON TRUE",
       "LEFT JOIN pg_attribute A ON A.attrelid = T.oid AND A.attnum = X.indkey[K.n]",
       "WHERE T.relname IN (" + base::asciiLower(tabelas) + ")",
       "AND T.relkind IN ('r', 'p') AND N.nspname = " + q("public"), "ORDER BY 1, 2, 5"});
  // COALESCE counts a NULL RDB$INDEX_INACTIVE as active. RDB$FIELD_POSITION + 1 starts positions
  // at 1, and a NULL RDB$VIEW_BLR keeps views out.
  add("schema: index listing", {FB},
      {"SELECT TRIM(R.RDB$RELATION_NAME) AS TABELA, TRIM(I.RDB$INDEX_NAME) AS INDICE,",
       "CASE WHEN COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 THEN 1 ELSE 0 END AS VALIDO,",
       "CASE WHEN I.RDB$EXPRESSION_BLR IS NULL THEN 1 ELSE 0 END AS SIMPLES,",
       "S.RDB$FIELD_POSITION + 1 AS POSICAO, TRIM(S.RDB$FIELD_NAME) AS COLUNA", "FROM RDB$RELATIONS R",
       "LEFT JOIN RDB$INDICES I ON I.RDB$RELATION_NAME = R.RDB$RELATION_NAME",
       "LEFT JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME",
       "WHERE R.RDB$RELATION_NAME IN (" + tabelas + ")", "AND R.RDB$VIEW_BLR IS NULL", "ORDER BY 1, 2, 5"});
  // Oracle and Firebird share the upper-case form, while PostgreSQL gets lower-case names
  // qualified by public.
  add("schema: create index", {Ora, FB},
      {"CREATE INDEX NORVA_NOTA_XML_" + e + "_CHAVE ON NOTA_XML_" + e + " (CHAVE)"});
  add("schema: create index", {PG},
      {"CREATE INDEX norva_nota_xml_" + e + "_chave ON public.nota_xml_" + e + " (chave)"});
  // The expression matches the one joinReceber builds for non-zero types, so the index covers that
  // join. Each kind writes it in its own syntax: Firebird with COMPUTED BY, PostgreSQL with the
  // expression in its own parentheses.
  add("schema: create expression index", {Ora}, {"CREATE INDEX NORVA_NOTA_" + e + "_CODVEN ON NOTA_" + e + " (CODVEN||'C')"});
  add("schema: create expression index", {FB},
      {"CREATE INDEX NORVA_NOTA_" + e + "_CODVEN ON NOTA_" + e + " COMPUTED BY (CODVEN||'C')"});
  add("schema: create expression index", {PG},
      {"CREATE INDEX norva_nota_" + e + "_codven ON public.nota_" + e + " ((CODVEN||'C'))"});
  add("schema: drop index", {Ora, FB}, {"DROP INDEX NORVA_NOTA_XML_" + e + "_CHAVE"});
  // PostgreSQL names the index through its schema, matching where it was created.
  add("schema: drop index", {PG}, {"DROP INDEX public.norva_nota_xml_" + e + "_chave"});

  // The integration log row.
  add("log: insert", todos,
      {"INSERT INTO LOG_INTEGRACAO", "(CHAVE, APLICACAO, INTEGRACAO, EVENTO, STATUS, DESCRICAO, DATA, HORA, EMPRESA) ",
       "VALUES ", "(" + q(v.chaveLog) + ",", q("Contabil") + ",", q("Dominio") + ",", q(v.evento) + ",", q("1") + ",",
       q(base::utf16Left(v.mensagem, 250)) + ",", "CURRENT_DATE,", "CURRENT_TIMESTAMP,", q("_" + e) + ")"});

  // Confirmation of sent batches.
  for (const std::string t : {"0", "1", "2", "3"}) {
    // Confirmation reads the documents already sent, with a protocol set and status 'I', for each
    // of the four types.
    add("confirmation: documents, type " + t, todos,
        {"SELECT NSU, XML, CHAVE, PROTOCOLO_DOMINIO ", "FROM NOTA_XML_" + e, "WHERE TIPO_EMISSAO = " + q(t),
         "AND (PROTOCOLO_DOMINIO <> " + q("") + " AND PROTOCOLO_DOMINIO IS NOT NULL)",
         "AND (STATUS_DOMINIO = " + q("I") + ") ", "AND (XML IS NOT NULL)"});
    add("confirmation: document update, type " + t, todos,
        {"UPDATE NOTA_XML_" + e + " SET ", "STATUS_DOMINIO = " + q(v.status), "WHERE TIPO_EMISSAO = " + q(t),
         "AND CHAVE = " + q(v.chave)});
  }
  // Type "0" joins a receivable by the invoice's FATURA. Any other type joins by CODVEN followed
  // by the literal 'C', the expression the index above covers.
  const auto joinReceber = [&](const std::string& t) {
    return t == "0" ? "INNER JOIN RECEBER_" + e + " RECEBER ON (NOTA.FATURA = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)"
                    : "INNER JOIN RECEBER_" + e + " RECEBER ON (NOTA.CODVEN||" + q("C") +
                          " = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)";
  };
  // Receivables exist only for types "0" and "3".
  for (const std::string t : {"0", "3"}) {
    add("confirmation: receivables, type " + t, todos,
        {"SELECT RECEBER.NUMERO, RECEBER.PROTOCOLO_DOMINIO", "FROM NOTA_XML_" + e + " NOTA_XML",
         "INNER JOIN NOTA_" + e + " NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)", joinReceber(t),
         "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t), "AND NOTA_XML.STATUS_DOMINIO = " + q("S"),
         "AND (RECEBER.PROTOCOLO_DOMINIO <> " + q("") + " AND RECEBER.PROTOCOLO_DOMINIO IS NOT NULL)",
         "AND RECEBER.STATUS_DOMINIO = " + q("I")});
  }
  // One update for the receivable keyed by numero, setting the status taken from ValoresSistema.
  add("confirmation: receivable update", todos,
      {"UPDATE RECEBER_" + e + " SET ", "STATUS_DOMINIO = " + q(v.status), "WHERE NUMERO = " + q(v.numero)});
  // Payables exist for types "1" and "2", reached through NOTA_ENTRA by NSU, then by document and
  // creditor.
  for (const std::string t : {"1", "2"}) {
    std::vector<std::string> l{"SELECT PAGTO.NUM_AP, PAGTO.DOCTO, PAGTO.DUPLI, PAGTO.PROTOCOLO_DOMINIO",
                               "FROM NOTA_XML_" + e + " NOTA_XML",
                               "INNER JOIN NOTA_ENTRA_" + e + " NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE",
                               "INNER JOIN PAGTO_" + e +
                                   " PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR",
                               "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t), "AND NOTA_XML.STATUS_DOMINIO = " + q("S")};
    // Only type "1" also requires the payable's own STATUS to be 'N'.
    if (t == "1") l.push_back("AND PAGTO.STATUS = " + q("N"));
    l.push_back("AND (PAGTO.PROTOCOLO_DOMINIO <> " + q("") + " AND PAGTO.PROTOCOLO_DOMINIO IS NOT NULL)");
    l.push_back("AND (PAGTO.STATUS_DOMINIO = " + q("I") + ")");
    add("confirmation: payables, type " + t, todos, l);
  }
  add("confirmation: payable update", todos,
      {"UPDATE PAGTO_" + e + " SET ", "STATUS_DOMINIO = " + q(v.status), "WHERE NUM_AP = " + q(v.numAp)});

  // Settlement dispatch.
  add("settlement: company tax id", todos,
      {"SELECT EMPRESA.EMP_CNPJ FROM EMPRESA EMPRESA WHERE EMPRESA.EMP_PAT = " + q("_" + e)});
  // The settlement selection keeps receivables with status 'N', a balance of zero or less, no
  // status sent yet and at least one payment date. The last payment date is repeated as a subquery
  // both in the column list and in the filter.
  for (const std::string t : {"0", "3"}) {
    add("settlement: receivables, type " + t, todos,
        {"SELECT RECEBER.NUMERO, NOTA.SERIE, NOTA.FATURA, RECEBER.VALOR_PAGO AS VALOR, RECEBER.JUROS, RECEBER.DESCONTO,",
         "ENTIDADE.CNPJ, RECEBER.DT_VENCTO,", "(SELECT MAX(RECEBERB.DT_PAGTO)", " FROM RECEBERB_" + e + " RECEBERB",
         " WHERE RECEBERB.NUMERO = RECEBER.NUMERO) AS DT_PAGTO", "FROM NOTA_XML_" + e + " NOTA_XML",
         "INNER JOIN NOTA_" + e + " NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)", joinReceber(t),
         "INNER JOIN ENTIDADE_" + e + " ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI)",
         "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t), "AND NOTA_XML.STATUS_DOMINIO = " + q("S"),
         "AND RECEBER.STATUS = " + q("N"),
         "AND (RECEBER.VALOR2 + RECEBER.JUROS - RECEBER.VALOR_PAGO - RECEBER.DESCONTO - RECEBER.VAL_DEV) <= 0",
         "AND (RECEBER.STATUS_DOMINIO = " + q("") + " OR RECEBER.STATUS_DOMINIO IS NULL)",
         "AND (SELECT MAX(RECEBERB.DT_PAGTO)", "     FROM RECEBERB_" + e + " RECEBERB",
         "     WHERE RECEBERB.NUMERO = RECEBER.NUMERO) IS NOT NULL"});
  }
  for (const std::string t : {"1", "2"}) {
    std::vector<std::string> l;
    // Type "2" starts with a branch that reaches the settled payable through NRBANCO. Its balance
    // and last payment date come from the payable NRBANCO points to, and UNION ALL closes the
    // branch.
    if (t == "2") {
      l = {"SELECT PAGTO.NUM_AP AS NUMERO, NOTA_ENTRA.SERIE, NOTA_ENTRA.NOTAFISCAL AS FATURA,",
           "PAGTO.DUPLI, PAGTO.VAL_PAG AS VALOR, PAGTO.JUROS, PAGTO.DESCONTO, ENTIDADE.CNPJ, PAGTO.DT_VEN AS DT_VENCTO,",
           "(SELECT MAX(PAGTO1.DT_LAN)", "FROM PAGTO1_" + e + " PAGTO1",
           "INNER JOIN PAGTO_" + e + " P on P.NUM_AP = PAGTO1.NUM_AP", "WHERE P.STATUS = " + q("N"),
           "AND PAGTO1.NUM_AP = PAGTO.NRBANCO) AS DT_PAGTO", "FROM NOTA_XML_" + e + " NOTA_XML",
           "INNER JOIN NOTA_ENTRA_" + e + " NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE",
           "INNER JOIN PAGTO_" + e + " PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR",
           "INNER JOIN ENTIDADE_" + e +
               " ENTIDADE ON ENTIDADE.CODCLI = PAGTO.CODCRE AND ENTIDADE.CODCLI = NOTA_ENTRA.CREDOR",
           "WHERE NOTA_XML.TIPO_EMISSAO = " + q("2"), "AND NOTA_XML.STATUS_DOMINIO = " + q("S"),
           "AND (PAGTO.STATUS = " + q("G") + " AND PAGTO.NRBANCO IS NOT NULL AND PAGTO.NRBANCO <> " + q("") + ")",
           "AND (SELECT P.VALOR - P.VAL_PAG + P.JUROS - P.DESCONTO - P.VAL_DEV", "FROM PAGTO_" + e + " P",
           "WHERE P.STATUS = " + q("N"), "AND P.NUM_AP = PAGTO.NRBANCO) <= 0",
           "AND (PAGTO.STATUS_DOMINIO = " + q("") + " OR PAGTO.STATUS_DOMINIO IS NULL)",
           "AND (SELECT MAX(PAGTO1.DT_LAN)", "FROM PAGTO1_" + e + " PAGTO1",
           "INNER JOIN PAGTO_" + e + " P on P.NUM_AP = PAGTO1.NUM_AP", "WHERE P.STATUS = " + q("N"),
           "AND PAGTO1.NUM_AP = PAGTO.NRBANCO) IS NOT NULL", "UNION ALL"};
    }
    // The branch both payable types share, with balance and payment date taken from the payable
    // itself.
    const std::vector<std::string> proprios{
        "SELECT PAGTO.NUM_AP AS NUMERO, NOTA_ENTRA.SERIE, NOTA_ENTRA.NOTAFISCAL AS FATURA,",
        "PAGTO.DUPLI, PAGTO.VAL_PAG AS VALOR, PAGTO.JUROS, PAGTO.DESCONTO, ENTIDADE.CNPJ, PAGTO.DT_VEN AS DT_VENCTO,",
        "(SELECT MAX(PAGTO1.DT_LAN) FROM PAGTO1_" + e + " PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP) AS DT_PAGTO",
        "FROM NOTA_XML_" + e + " NOTA_XML",
        "INNER JOIN NOTA_ENTRA_" + e + " NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE ",
        "INNER JOIN PAGTO_" + e + " PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR",
        "INNER JOIN ENTIDADE_" + e + " ENTIDADE ON ENTIDADE.CODCLI = PAGTO.CODCRE AND ENTIDADE.CODCLI = NOTA_ENTRA.CREDOR",
        "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t), "AND NOTA_XML.STATUS_DOMINIO = " + q("S"),
        "AND PAGTO.STATUS = " + q("N"),
        "AND (PAGTO.VALOR - PAGTO.VAL_PAG + PAGTO.JUROS - PAGTO.DESCONTO - PAGTO.VAL_DEV) <= 0",
        "AND (PAGTO.STATUS_DOMINIO = " + q("") + " OR PAGTO.STATUS_DOMINIO IS NULL)",
        "AND (SELECT MAX(PAGTO1.DT_LAN) FROM PAGTO1_" + e +
            " PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP) IS NOT NULL"};
    // For type "2" this branch follows the UNION ALL, and for type "1", where l is still empty, it
    // is the whole statement.
    l.insert(l.end(), proprios.begin(), proprios.end());
    add("settlement: payables, type " + t, todos, l);
  }
  // The settlement updates write the protocol and set the status to 'I', the status the
  // confirmation selections look for.
  add("settlement: receivable update", todos,
      {"UPDATE RECEBER_" + e + " SET ", "PROTOCOLO_DOMINIO = " + q(v.protocolo), ",STATUS_DOMINIO = " + q("I"),
       "WHERE NUMERO = " + q(v.numero)});
  add("settlement: payable update", todos,
      {"UPDATE PAGTO_" + e + " SET ", "PROTOCOLO_DOMINIO = " + q(v.protocolo), ",STATUS_DOMINIO = " + q("I"),
       "WHERE NUM_AP = " + q(v.numAp)});
  // Statements come back in the order they were added, so the server test's stable_partition keeps
  // the flow order after the schema changes.
  return out;
}

}  // namespace norva::testes
