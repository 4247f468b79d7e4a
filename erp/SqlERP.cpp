/*
 * Builds the text of the statements the data module sends to the ERP database, choosing the
 * wording by database kind, and holds the fixed lists of integration columns and indexes that the
 * schema upgrade and check walk. Table names come from erp/Tabelas.h with the company code E
 * appended. Catalogue queries fold names to capitals or small letters to match how each server
 * stores unquoted names. Queries come back as lines of statement text and DDL as one string; a
 * kind outside the three handled ends in db::tipoBancoInvalido.
 */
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
  // Reached only when `tipo` is none of the three kinds handled above.
  db::tipoBancoInvalido();
}

std::vector<std::string> sqlExisteCampo(TipoBanco tipo, const std::string& sTabela, const std::string& sCampo) {
  switch (tipo) {
    case TipoBanco::Oracle:
      // Oracle keeps unquoted names in capitals, so both names are folded up. USER_TAB_COLUMNS
      // lists only the connected user's own tables.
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
      // When the field has no character length, the byte length RDB$FIELD_LENGTH is returned
      // instead.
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
  // Each of the three tables has a one-character STATUS_DOMINIO and a fifty-character
  // PROTOCOLO_DOMINIO. The three prefixes differ only in the wording their statement or log line
  // needs.
  return kColunas;
}

// Rows are matched by the prefixo() text, not by the table object, and keep the order of the full
// list. A table that is not among the three gives an empty vector.
std::vector<ColunaIntegracao> colunasIntegracao(const TabelaERP& tabela) {
  std::vector<ColunaIntegracao> r;
  for (const auto& c : colunasIntegracao()) {
    if (std::string_view(c.tabela) == tabela.prefixo()) r.push_back(c);
  }
  return r;
}

// The company code is pasted after the prefix. For example, RECEBER's STATUS_DOMINIO with E "01"
// on PostgreSQL gives "ALTER TABLE public.receber_01 ADD status_dominio varchar(1) NULL;". On
// Oracle the same column is VARCHAR2(1) on the prefixo() name.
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

// The success line uses prefixoLog, while the error line uses the table prefix. For example,
// NOTA_XML's STATUS_DOMINIO with E "01" gives "Criado o campo:  tabela: NOTA_XML01 campo:
// STATUS_DOMINIO".
std::string linhaColunaCriada(const ColunaIntegracao& c, const std::string& E) {
  return std::string("Criado o campo:  tabela: ") + c.prefixoLog + E + " campo: " + c.coluna;
}

std::string linhaErroColuna(const ColunaIntegracao& c, const std::string& E, const std::string& erro) {
  return std::string("Erro na atualização da base tabela: ") + c.tabela + E + " campo: " + c.coluna + " ERRO: " + erro;
}

std::span<const IndiceIntegracao> indicesIntegracao() {
  namespace t = tabelas;
  // What the passes, requeue, status and history search by, on the tables
  // that grow with every document the ERP issues. Without them each upload's
  // mark, each confirmation and each pending-rows selection reads the whole
  // table: a pass slows down with the years of documents it keeps.
  // The letter comes first: the pending rows are found by "STATUS_DOMINIO =
  // '' OR STATUS_DOMINIO IS NULL", and Firebird matches each arm of the OR
  // to the index's first column only (with the type first it would read
  // every row of the type).
  // The invoices are the ERP's own, searched here only to join a title to
  // its document: without these, Firebird joins every invoice to its
  // document to find the few titles sent or settled.
  static constexpr std::array<IndiceIntegracao, 12> kIndices = {{
      {&t::kNotaXml, "STATUS", {"STATUS_DOMINIO", "TIPO_EMISSAO"},
       "documents pending, sent or rejected by type (upload, confirmation, status, requeue)"},
      {&t::kNotaXml, "CHAVE", {"CHAVE", nullptr}, "a document's marks by its key, the titles' joins"},
      {&t::kNota, "FATURA", {"FATURA", "CODCLI"}, "an outgoing NF-e's invoice, from its receivable"},
      {&t::kNota, "CODVEN", {nullptr, nullptr}, "an NFC-e's invoice, from its receivable", "CODVEN||'C'"},
      {&t::kNotaEntra, "NOTA", {"NOTAFISCAL", "CREDOR"}, "an incoming invoice, from its payable"},
      {&t::kReceber, "STATUS", {"STATUS_DOMINIO", nullptr}, "receivables to send or confirm"},
      {&t::kReceber, "NUMERO", {"NUMERO", nullptr}, "a receivable's marks"},
      {&t::kReceberB, "NUMERO", {"NUMERO", nullptr}, "a receivable's receipts (its settlement date)"},
      {&t::kPagto, "STATUS", {"STATUS_DOMINIO", nullptr}, "payables to send or confirm"},
      {&t::kPagto, "NUM_AP", {"NUM_AP", nullptr}, "a payable's marks, a grouped payable's own"},
      {&t::kPagto1, "NUM_AP", {"NUM_AP", nullptr}, "a payable's entries (its settlement date)"},
      {&t::kLogIntegracao, "CHAVE", {"CHAVE", nullptr}, "history, and how long a title waits (status)"},
  }};
  // An entry whose two column slots are both nullptr indexes its expressao instead; the CODVEN
  // entry is the one such entry.
  return kIndices;
}

// Null slots are skipped, so a one-column index gives one name and an expression index an empty
// list.
std::vector<std::string> colunasDoIndice(const IndiceIntegracao& i) {
  std::vector<std::string> r;
  for (const char* c : i.colunas) {
    if (c != nullptr) r.emplace_back(c);
  }
  return r;
}

// For example, the NOTA_XML STATUS entry gives "STATUS_DOMINIO, TIPO_EMISSAO", and the CODVEN
// entry gives its expression "CODVEN||'C'" as written.
std::string descricaoIndice(const IndiceIntegracao& i) {
  if (i.expressao != nullptr) return i.expressao;
  std::string r;
  for (const auto& c : colunasDoIndice(i)) r += (r.empty() ? "" : ", ") + c;
  return r;
}

// The name is built from the table's company-specific name plus the suffix, so the STATUS index of
// a table named T becomes NORVA_T_STATUS.
std::string nomeIndice(const IndiceIntegracao& i, const std::string& E) {
  return std::string(kPrefixoIndice) + i.tabela->nome(E) + "_" + i.sufixo;
}

namespace {

std::string listaColunas(const IndiceIntegracao& i, bool minusculas) {
  // Unquoted names are folded by the server; a literal keeps its letters.
  if (i.expressao != nullptr) return i.expressao;
  std::string r;
  for (const auto& c : colunasDoIndice(i)) r += (r.empty() ? "" : ", ") + (minusculas ? base::asciiLower(c) : c);
  return r;
}

// Each name becomes a quoted literal for the IN (...) list. The names are folded to small letters
// for PostgreSQL, whose catalogue keeps unquoted names that way.
std::string listaTabelas(const std::vector<std::string>& tabelas, bool minusculas) {
  std::string r;
  for (const auto& t : tabelas) r += (r.empty() ? "" : ", ") + sqlQuote(minusculas ? base::asciiLower(t) : t);
  return r;
}

}  // namespace

// Each row is one column of one index, so a two-column index gives two rows sharing TABELA and
// INDICE. The LEFT JOINs keep a table that has no index, and "ORDER BY 1, 2, 5" sorts by table,
// index and position.
std::vector<std::string> sqlIndicesDasTabelas(TipoBanco tipo, const std::vector<std::string>& tabelas) {
  switch (tipo) {
    case TipoBanco::Oracle:
      return {"SELECT T.TABLE_NAME AS TABELA, I.INDEX_NAME AS INDICE,",
              "CASE WHEN I.STATUS = 'UNUSABLE' THEN 0 ELSE 1 END AS VALIDO,",
              "CASE WHEN I.INDEX_TYPE = 'NORMAL' THEN 1 ELSE 0 END AS SIMPLES,",
              "C.COLUMN_POSITION AS POSICAO, C.COLUMN_NAME AS COLUNA",
              "FROM USER_TABLES T",
              "LEFT JOIN USER_INDEXES I ON I.TABLE_NAME = T.TABLE_NAME",
              "LEFT JOIN USER_IND_COLUMNS C ON C.INDEX_NAME = I.INDEX_NAME",
              "WHERE T.TABLE_NAME IN (" + listaTabelas(tabelas, false) + ")",
              "ORDER BY 1, 2, 5"};
    case TipoBanco::PostgreSQL:
      // indkey holds the key columns from subscript 0; an expression's is 0.
      return {"SELECT UPPER(T.relname) AS TABELA, UPPER(I.relname) AS INDICE,",
              "CASE WHEN X.indisvalid THEN 1 ELSE 0 END AS VALIDO,",
              "CASE WHEN X.indexprs IS NULL AND X.indpred IS NULL THEN 1 ELSE 0 END AS SIMPLES,",
              "K.n + 1 AS POSICAO, UPPER(A.attname) AS COLUNA",
              "FROM pg_class T",
              "JOIN pg_namespace N ON N.oid = T.relnamespace",
              "LEFT JOIN pg_index X ON X.indrelid = T.oid",
              "LEFT JOIN pg_class I ON I.oid = X.indexrelid",
              "LEFT JOIN LATERAL generate_subscripts(X.indkey, 1) AS K(n) ON TRUE",
              "LEFT JOIN pg_attribute A ON A.attrelid = T.oid AND A.attnum = X.indkey[K.n]",
              "WHERE T.relname IN (" + listaTabelas(tabelas, true) + ")",
              "AND T.relkind IN ('r', 'p') AND N.nspname = " + sqlQuote("public"),
              "ORDER BY 1, 2, 5"};
    // RDB$VIEW_BLR IS NULL leaves views out. RDB$FIELD_POSITION counts from 0, hence the +1 that
    // matches the other kinds' positions from 1.
    case TipoBanco::Firebird:
      return {"SELECT TRIM(R.RDB$RELATION_NAME) AS TABELA, TRIM(I.RDB$INDEX_NAME) AS INDICE,",
              "CASE WHEN COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 THEN 1 ELSE 0 END AS VALIDO,",
              "CASE WHEN I.RDB$EXPRESSION_BLR IS NULL THEN 1 ELSE 0 END AS SIMPLES,",
              "S.RDB$FIELD_POSITION + 1 AS POSICAO, TRIM(S.RDB$FIELD_NAME) AS COLUNA",
              "FROM RDB$RELATIONS R",
              "LEFT JOIN RDB$INDICES I ON I.RDB$RELATION_NAME = R.RDB$RELATION_NAME",
              "LEFT JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME",
              "WHERE R.RDB$RELATION_NAME IN (" + listaTabelas(tabelas, false) + ")",
              "AND R.RDB$VIEW_BLR IS NULL",
              "ORDER BY 1, 2, 5"};
  }
  db::tipoBancoInvalido();
}

// An expression index needs COMPUTED BY before its parentheses on Firebird, and a second pair of
// parentheses on PostgreSQL; Oracle takes it as it stands. On PostgreSQL both names are folded to
// small letters and the table is qualified with public. `concorrente` only changes the PostgreSQL
// text.
std::string sqlNovoIndice(TipoBanco tipo, const IndiceIntegracao& i, const std::string& E, bool concorrente) {
  const std::string nome = nomeIndice(i, E);
  switch (tipo) {
    case TipoBanco::Oracle:
      return "CREATE INDEX " + nome + " ON " + i.tabela->nome(E) + " (" + listaColunas(i, false) + ")";
    case TipoBanco::Firebird:
      return "CREATE INDEX " + nome + " ON " + i.tabela->nome(E) + (i.expressao != nullptr ? " COMPUTED BY" : "") +
             " (" + listaColunas(i, false) + ")";
    case TipoBanco::PostgreSQL: {
      const std::string o = listaColunas(i, true);
      return std::string("CREATE INDEX ") + (concorrente ? "CONCURRENTLY " : "") + base::asciiLower(nome) +
             " ON public." + base::asciiLower(i.tabela->nome(E)) +
             (i.expressao != nullptr ? " ((" + o + "))" : " (" + o + ")");
    }
  }
  db::tipoBancoInvalido();
}

// Oracle and Firebird drop the index by its bare name. PostgreSQL qualifies and folds the name the
// same way sqlNovoIndice wrote it, so the same nomeIndice result reaches the index it created.
std::string sqlRemoveIndice(TipoBanco tipo, const std::string& nome, bool concorrente) {
  switch (tipo) {
    case TipoBanco::Oracle:
    case TipoBanco::Firebird: return "DROP INDEX " + nome;
    case TipoBanco::PostgreSQL:
      return std::string("DROP INDEX ") + (concorrente ? "CONCURRENTLY " : "") + "public." + base::asciiLower(nome);
  }
  db::tipoBancoInvalido();
}

// Same wording as the column lines, with what the index covers in parentheses, taken from
// descricaoIndice.
std::string linhaIndiceCriado(const IndiceIntegracao& i, const std::string& E) {
  return "Criado o índice:  tabela: " + i.tabela->nome(E) + " índice: " + nomeIndice(i, E) + " (" +
         descricaoIndice(i) + ")";
}

std::string linhaIndiceRemovido(const IndiceIntegracao& i, const std::string& E) {
  return "Removido o índice inválido:  tabela: " + i.tabela->nome(E) + " índice: " + nomeIndice(i, E);
}

std::string linhaErroIndice(const IndiceIntegracao& i, const std::string& E, const std::string& erro) {
  return "Erro na atualização da base tabela: " + i.tabela->nome(E) + " índice: " + nomeIndice(i, E) +
         " ERRO: " + erro;
}

// STATUS is '1' for success and '2' for an error, and APLICACAO is 'Contabil' in every row.
// EMPRESA gets a leading underscore, so pEmp "01" is stored as '_01'. DATA and HORA come from the
// server's clock, not the caller's.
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
