/*
 * Builds the SQL of the confirmation and settlement flows as lists of lines. Table names come from
 * the erp::tabelas entries with the company code E, and every other value passes through q.
 * Selections pair with statements that move their rows along. SelecaoEnvio* pick settled titles
 * whose STATUS_DOMINIO is empty or NULL, and Marca* give them a protocol and kStatusEnviado.
 * Selecao*Enviados then pick those rows for confirmation, and Atualiza* write the verdict.
 * Receivables reach their document through NOTA and juncaoReceber; payables reach theirs through
 * NOTA_ENTRA.
 */
#include "flows/ComandosFluxos.h"

#include "base/Texto.h"
#include "flows/TabelasERP.h"

namespace norva::flows {
namespace {

namespace tab = erp::tabelas;

// Every value except the company code becomes a literal through here.
std::string q(const std::string& valor) { return base::sqlQuote(valor); }

// "Set" as the flows mean it: neither NULL nor the empty text.
std::string preenchido(const std::string& coluna) {
  // The fragment starts with AND, so it must follow a WHERE line.
  return "AND (" + coluna + " <> " + q("") + " AND " + coluna + " IS NOT NULL)";
}

// Outgoing NF-e find their receivables by the bill number; NFC-e by the
// seller code followed by "C".
std::string juncaoReceber(const std::string& E, const std::string& t) {
  // Trimmed, so " 3" also takes the NFC-e join. Any other code, empty included, joins by bill
  // number.
  if (base::trim(t) == "3") {
    // || is the base dialect's string concatenation. Both joins also require the same customer on
    // the note and the receivable.
    return "INNER JOIN " + tab::kReceber.nome(E) + " RECEBER ON (NOTA.CODVEN||" + q("C") +
           " = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)";
  }
  return "INNER JOIN " + tab::kReceber.nome(E) +
         " RECEBER ON (NOTA.FATURA = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)";
}

// Appends copies at the end, keeping their order, so a statement can be built in pieces.
void acrescenta(Linhas& l, const Linhas& mais) { l.insert(l.end(), mais.begin(), mais.end()); }

// The payables of the confirmed documents of type code t, with their
// supplier: what both dispatch selections of payables read from. `fimNsu`
// follows the join of the incoming invoice (a blank in the selection of the
// payables of their own, as it has always been written).
Linhas pagarDeDocumentosConfirmados(const std::string& E, const std::string& t, const char* fimNsu) {
  // fimNsu is appended right after NOTA_XML.CHAVE. The ENTIDADE join repeats the PAGTO condition,
  // so the supplier matches both the payable and the incoming invoice. The list ends inside the
  // WHERE, so callers append further AND lines.
  return {"FROM " + tab::kNotaXml.nome(E) + " NOTA_XML",
          "INNER JOIN " + tab::kNotaEntra.nome(E) + " NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE" + fimNsu,
          "INNER JOIN " + tab::kPagto.nome(E) +
              " PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR",
          "INNER JOIN " + tab::kEntidade.nome(E) +
              " ENTIDADE ON ENTIDADE.CODCLI = PAGTO.CODCRE AND ENTIDADE.CODCLI = NOTA_ENTRA.CREDOR",
          "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t),
          "AND NOTA_XML.STATUS_DOMINIO = " + q(kStatusConfirmado)};
}

// Example: termo("RECEBER", "JUROS") gives "COALESCE(RECEBER.JUROS, 0)".
std::string termo(const std::string& alias, const char* coluna) {
  return "COALESCE(" + alias + "." + coluna + ", 0)";
}

}  // namespace

std::string SaldoReceber(const std::string& a) {
  // The expression has no outer parentheses, so callers wrap it before comparing. Example: VALOR2
  // 100, JUROS 5, VALOR_PAGO 100, DESCONTO 5, VAL_DEV NULL gives 100 + 5 - 100 - 5 - 0 = 0, which
  // counts as settled.
  return termo(a, "VALOR2") + " + " + termo(a, "JUROS") + " - " + termo(a, "VALOR_PAGO") + " - " +
         termo(a, "DESCONTO") + " - " + termo(a, "VAL_DEV");
}

std::string SaldoPagar(const std::string& a) {
  // Example: VALOR 200, VAL_PAG 150, JUROS NULL, DESCONTO 50, VAL_DEV NULL gives 200 - 150 + 0 -
  // 50 - 0 = 0, which counts as settled.
  return termo(a, "VALOR") + " - " + termo(a, "VAL_PAG") + " + " + termo(a, "JUROS") + " - " + termo(a, "DESCONTO") +
         " - " + termo(a, "VAL_DEV");
}

Linhas SelecaoNotasEnviadas(const std::string& E, const std::string& t) {
  // t is compared untrimmed here. Only rows with a protocol, the sent status and a stored XML come
  // back.
  return {"SELECT NSU, XML, CHAVE, PROTOCOLO_DOMINIO ",
          "FROM " + tab::kNotaXml.nome(E),
          "WHERE TIPO_EMISSAO = " + q(t),
          preenchido("PROTOCOLO_DOMINIO"),
          "AND (STATUS_DOMINIO = " + q(kStatusEnviado) + ") ",
          "AND (XML IS NOT NULL)"};
}

Linhas AtualizaStatusNota(const std::string& E, const std::string& t, const std::string& status,
                          const std::string& chave) {
  // Matches every row of that type with that CHAVE, so a document stored twice gets its verdict
  // from one statement.
  return {"UPDATE " + tab::kNotaXml.nome(E) + " SET ", "STATUS_DOMINIO = " + q(status), "WHERE TIPO_EMISSAO = " + q(t),
          "AND CHAVE = " + q(chave)};
}

Linhas SelecaoReceberEnviados(const std::string& E, const std::string& t) {
  // A note with several receivables yields one row per receivable.
  return {"SELECT RECEBER.NUMERO, RECEBER.PROTOCOLO_DOMINIO",
          "FROM " + tab::kNotaXml.nome(E) + " NOTA_XML",
          "INNER JOIN " + tab::kNota.nome(E) + " NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)",
          juncaoReceber(E, t),
          "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t),
          "AND NOTA_XML.STATUS_DOMINIO = " + q(kStatusConfirmado),
          preenchido("RECEBER.PROTOCOLO_DOMINIO"),
          "AND RECEBER.STATUS_DOMINIO = " + q(kStatusEnviado)};
}

Linhas AtualizaStatusReceber(const std::string& E, const std::string& status, const std::string& numero) {
  // Matches by NUMERO alone, whatever the row's current status.
  return {"UPDATE " + tab::kReceber.nome(E) + " SET ", "STATUS_DOMINIO = " + q(status), "WHERE NUMERO = " + q(numero)};
}

Linhas SelecaoPagarEnviados(const std::string& E, const std::string& t) {
  // When t trims to "1", only own-status payables are picked, through the condition added below.
  Linhas l{"SELECT PAGTO.NUM_AP, PAGTO.DOCTO, PAGTO.DUPLI, PAGTO.PROTOCOLO_DOMINIO",
           "FROM " + tab::kNotaXml.nome(E) + " NOTA_XML",
           "INNER JOIN " + tab::kNotaEntra.nome(E) + " NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE",
           "INNER JOIN " + tab::kPagto.nome(E) +
               " PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR",
           "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t),
           "AND NOTA_XML.STATUS_DOMINIO = " + q(kStatusConfirmado)};
  // Payables settled through another ("G") are confirmed only with CT-e.
  if (base::trim(t) == "1") l.push_back("AND PAGTO.STATUS = " + q(kTituloProprio));
  l.push_back(preenchido("PAGTO.PROTOCOLO_DOMINIO"));
  l.push_back("AND (PAGTO.STATUS_DOMINIO = " + q(kStatusEnviado) + ")");
  return l;
}

Linhas AtualizaStatusPagar(const std::string& E, const std::string& status, const std::string& numAp) {
  return {"UPDATE " + tab::kPagto.nome(E) + " SET ", "STATUS_DOMINIO = " + q(status), "WHERE NUM_AP = " + q(numAp)};
}

Linhas SelecaoCnpjEmpresa(const std::string& E) {
  // EMPRESA carries no company prefix; the company is matched through EMP_PAT, which holds "_"
  // followed by the code, e.g. "_01" for E "01".
  return {"SELECT EMPRESA.EMP_CNPJ FROM EMPRESA EMPRESA WHERE EMPRESA.EMP_PAT = " + q("_" + E)};
}

Linhas SelecaoEnvioReceber(const std::string& E, const std::string& t) {
  // DT_PAGTO is the latest RECEBERB payment date for the NUMERO. The last condition repeats that
  // subquery, so only receivables with a payment date come back. VALOR_PAGO is aliased VALOR,
  // which is the name ParcelaDaSelecao reads.
  return {"SELECT RECEBER.NUMERO, NOTA.SERIE, NOTA.FATURA, RECEBER.VALOR_PAGO AS VALOR, RECEBER.JUROS, "
          "RECEBER.DESCONTO,",
          "ENTIDADE.CNPJ, RECEBER.DT_VENCTO,",
          "(SELECT MAX(RECEBERB.DT_PAGTO)",
          " FROM " + tab::kReceberB.nome(E) + " RECEBERB",
          " WHERE RECEBERB.NUMERO = RECEBER.NUMERO) AS DT_PAGTO",
          "FROM " + tab::kNotaXml.nome(E) + " NOTA_XML",
          "INNER JOIN " + tab::kNota.nome(E) + " NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)",
          juncaoReceber(E, t),
          "INNER JOIN " + tab::kEntidade.nome(E) + " ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI)",
          "WHERE NOTA_XML.TIPO_EMISSAO = " + q(t),
          "AND NOTA_XML.STATUS_DOMINIO = " + q(kStatusConfirmado),
          "AND RECEBER.STATUS = " + q(kTituloProprio),
          "AND (" + SaldoReceber("RECEBER") + ") <= 0",
          "AND (RECEBER.STATUS_DOMINIO = " + q("") + " OR RECEBER.STATUS_DOMINIO IS NULL)",
          "AND (SELECT MAX(RECEBERB.DT_PAGTO)",
          "     FROM " + tab::kReceberB.nome(E) + " RECEBERB",
          "     WHERE RECEBERB.NUMERO = RECEBER.NUMERO) IS NOT NULL"};
}

Linhas SelecaoEnvioPagar(const std::string& E, const std::string& t) {
  // For t exactly "2", the grouped branch comes first and ends with "UNION ALL", joining it to the
  // second SELECT. Both SELECTs list the same columns in the same order.
  Linhas l;
  // Payables settled through another payable ("G") exist only for CT-e. The
  // code is compared as it is here, blanks included.
  if (t == "2") {
    // A grouped payable takes its payment date from the own-status payable named in its NRBANCO.
    l = {"SELECT PAGTO.NUM_AP AS NUMERO, NOTA_ENTRA.SERIE, NOTA_ENTRA.NOTAFISCAL AS FATURA,",
         "PAGTO.DUPLI, PAGTO.VAL_PAG AS VALOR, PAGTO.JUROS, PAGTO.DESCONTO, ENTIDADE.CNPJ, PAGTO.DT_VEN AS DT_VENCTO,",
         "(SELECT MAX(PAGTO1.DT_LAN)",
         "FROM " + tab::kPagto1.nome(E) + " PAGTO1",
         "INNER JOIN " + tab::kPagto.nome(E) + " P on P.NUM_AP = PAGTO1.NUM_AP",
         "WHERE P.STATUS = " + q(kTituloProprio),
         "AND PAGTO1.NUM_AP = PAGTO.NRBANCO) AS DT_PAGTO"};
    acrescenta(l, pagarDeDocumentosConfirmados(E, t, ""));
    // The balance is tested on the payable named in NRBANCO, not on the grouped row. If no
    // own-status payable has that NUM_AP, the subquery is NULL and the row is left out.
    acrescenta(l, {"AND (PAGTO.STATUS = " + q(kPagarAgrupado) +
                       " AND PAGTO.NRBANCO IS NOT NULL AND PAGTO.NRBANCO <> " + q("") + ")",
                   "AND (SELECT " + SaldoPagar("P"),
                   "FROM " + tab::kPagto.nome(E) + " P",
                   "WHERE P.STATUS = " + q(kTituloProprio),
                   "AND P.NUM_AP = PAGTO.NRBANCO) <= 0",
                   "AND (PAGTO.STATUS_DOMINIO = " + q("") + " OR PAGTO.STATUS_DOMINIO IS NULL)",
                   "AND (SELECT MAX(PAGTO1.DT_LAN)",
                   "FROM " + tab::kPagto1.nome(E) + " PAGTO1",
                   "INNER JOIN " + tab::kPagto.nome(E) + " P on P.NUM_AP = PAGTO1.NUM_AP",
                   "WHERE P.STATUS = " + q(kTituloProprio),
                   "AND PAGTO1.NUM_AP = PAGTO.NRBANCO) IS NOT NULL",
                   "UNION ALL"});
  }
  // An own payable takes the latest DT_LAN of its own NUM_AP.
  acrescenta(l, {"SELECT PAGTO.NUM_AP AS NUMERO, NOTA_ENTRA.SERIE, NOTA_ENTRA.NOTAFISCAL AS FATURA,",
                 "PAGTO.DUPLI, PAGTO.VAL_PAG AS VALOR, PAGTO.JUROS, PAGTO.DESCONTO, ENTIDADE.CNPJ, "
                 "PAGTO.DT_VEN AS DT_VENCTO,",
                 "(SELECT MAX(PAGTO1.DT_LAN) FROM " + tab::kPagto1.nome(E) +
                     " PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP) AS DT_PAGTO"});
  acrescenta(l, pagarDeDocumentosConfirmados(E, t, " "));
  // The row must be own-status, have a balance <= 0, be not yet sent and have at least one DT_LAN.
  acrescenta(l, {"AND PAGTO.STATUS = " + q(kTituloProprio),
                 "AND (" + SaldoPagar("PAGTO") + ") <= 0",
                 "AND (PAGTO.STATUS_DOMINIO = " + q("") + " OR PAGTO.STATUS_DOMINIO IS NULL)",
                 "AND (SELECT MAX(PAGTO1.DT_LAN) FROM " + tab::kPagto1.nome(E) +
                     " PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP) IS NOT NULL"});
  return l;
}

Linhas MarcaReceberEnviado(const std::string& E, const std::string& protocolo, const std::string& numero) {
  // Protocol and sent status are set in one statement. That moves the row from
  // SelecaoEnvioReceber, which needs an empty status, to SelecaoReceberEnviados, which needs both.
  return {"UPDATE " + tab::kReceber.nome(E) + " SET ", "PROTOCOLO_DOMINIO = " + q(protocolo),
          ",STATUS_DOMINIO = " + q(kStatusEnviado), "WHERE NUMERO = " + q(numero)};
}

Linhas MarcaPagarEnviado(const std::string& E, const std::string& protocolo, const std::string& numAp) {
  // Works like the receivable mark, keyed by NUM_AP; it moves the row into SelecaoPagarEnviados.
  return {"UPDATE " + tab::kPagto.nome(E) + " SET ", "PROTOCOLO_DOMINIO = " + q(protocolo),
          ",STATUS_DOMINIO = " + q(kStatusEnviado), "WHERE NUM_AP = " + q(numAp)};
}

}  // namespace norva::flows
