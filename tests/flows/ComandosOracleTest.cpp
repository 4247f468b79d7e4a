// The flows' statements as Oracle receives them: no Oracle server runs here,
// so the translated text is held against the statements the flows must send.
// On Oracle the empty text is NULL, so every comparison with '' has to become
// a NULL test for the flows to select the same rows as elsewhere.
#include "flows/ComandosFluxos.h"

#include "db/translate/Traducao.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva::flows {
namespace {

// Joins a statement's lines into the one text the translator takes, each line closed by CR LF, the
// last one too; an empty Linhas gives "".
std::string texto(const Linhas& linhas) {
  std::string s;
  // The closing CR LF after the last line is why every expectation ends in "\n" as well.
  for (const auto& l : linhas) s += l + "\r\n";
  return s;
}

// Translates that text for TipoBanco::Oracle with a null third argument. The comparison is with
// the whole result, so the line ends and spacing the translator produces are part of what each
// case pins.
std::string oracle(const Linhas& linhas) { return db::traducao::traduz(texto(linhas), db::TipoBanco::Oracle, nullptr); }

// Pairs one statement builder's output with the exact text Oracle must receive; nome labels a
// failure through SCOPED_TRACE.
struct Caso {
  const char* nome;
  // Built by the flows' own functions with company "01", so the tables end in _01 and the company
  // row is looked up by EMP_PAT '_01'.
  Linhas comando;
  std::string esperado;  // every line followed by "\n"
};

// Turns each "\n" of an expectation into "\r\n", so the cases can be written with plain line ends
// and still match texto's CR LF. A "\r\n" already in s would become "\r\r\n".
std::string comCRLF(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n') r += "\r\n";
    else r += c;
  }
  return r;
}

// The to-send selections show that a settlement is offered only when fully paid: its balance at
// most zero, each NULL amount counted as zero by nvl, no STATUS_DOMINIO yet, and a latest payment
// date present. The sent selections take rows in 'I' holding a protocol, under a document already
// in 'S'.
TEST(ComandosOracle, EveryStatementOfTheFlowsAsOracleReceivesIt) {
  // The expectations also fix quoting and joins. A quote inside a value is doubled ('K''1') and
  // blanks around a protocol stay (' L-1 '). NFC-e receivables (type "3") join RECEBER on
  // NOTA.CODVEN||'C' instead of NOTA.FATURA. CT-e payables to send (type "2") are a UNION ALL of
  // two selects: rows in status 'G' whose NRBANCO names an open payable, judged by that payable's
  // balance and payment date, and the plain status 'N' rows as for an NF-e.
  const std::vector<Caso> casos{
      {"documents sent",
       SelecaoNotasEnviadas("01", "0"),
       "SELECT NSU, XML, CHAVE, PROTOCOLO_DOMINIO \n"
       "FROM NOTA_XML_01\n"
       "WHERE TIPO_EMISSAO = '0'\n"
       "AND (PROTOCOLO_DOMINIO  IS NOT NULL  AND PROTOCOLO_DOMINIO IS NOT NULL)\n"
       "AND (STATUS_DOMINIO = 'I') \n"
       "AND (XML IS NOT NULL)\n"},
      {"document letter",
       AtualizaStatusNota("01", "0", "S", "K'1"),
       "UPDATE NOTA_XML_01 SET \n"
       "STATUS_DOMINIO = 'S'\n"
       "WHERE TIPO_EMISSAO = '0'\n"
       "AND CHAVE = 'K''1'\n"},
      {"receivables sent, NF-e",
       SelecaoReceberEnviados("01", "0"),
       "SELECT RECEBER.NUMERO, RECEBER.PROTOCOLO_DOMINIO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_01 NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)\n"
       "INNER JOIN RECEBER_01 RECEBER ON (NOTA.FATURA = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '0'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND (RECEBER.PROTOCOLO_DOMINIO  IS NOT NULL  AND RECEBER.PROTOCOLO_DOMINIO IS NOT NULL)\n"
       "AND RECEBER.STATUS_DOMINIO = 'I'\n"},
      {"receivables sent, NFC-e",
       SelecaoReceberEnviados("01", "3"),
       "SELECT RECEBER.NUMERO, RECEBER.PROTOCOLO_DOMINIO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_01 NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)\n"
       "INNER JOIN RECEBER_01 RECEBER ON (NOTA.CODVEN||'C' = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '3'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND (RECEBER.PROTOCOLO_DOMINIO  IS NOT NULL  AND RECEBER.PROTOCOLO_DOMINIO IS NOT NULL)\n"
       "AND RECEBER.STATUS_DOMINIO = 'I'\n"},
      {"receivable letter",
       AtualizaStatusReceber("01", "E", "12/1"),
       "UPDATE RECEBER_01 SET \n"
       "STATUS_DOMINIO = 'E'\n"
       "WHERE NUMERO = '12/1'\n"},
      {"payables sent, NF-e",
       SelecaoPagarEnviados("01", "1"),
       "SELECT PAGTO.NUM_AP, PAGTO.DOCTO, PAGTO.DUPLI, PAGTO.PROTOCOLO_DOMINIO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_ENTRA_01 NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE\n"
       "INNER JOIN PAGTO_01 PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '1'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND PAGTO.STATUS = 'N'\n"
       "AND (PAGTO.PROTOCOLO_DOMINIO  IS NOT NULL  AND PAGTO.PROTOCOLO_DOMINIO IS NOT NULL)\n"
       "AND (PAGTO.STATUS_DOMINIO = 'I')\n"},
      {"payables sent, CT-e",
       SelecaoPagarEnviados("01", "2"),
       "SELECT PAGTO.NUM_AP, PAGTO.DOCTO, PAGTO.DUPLI, PAGTO.PROTOCOLO_DOMINIO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_ENTRA_01 NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE\n"
       "INNER JOIN PAGTO_01 PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '2'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND (PAGTO.PROTOCOLO_DOMINIO  IS NOT NULL  AND PAGTO.PROTOCOLO_DOMINIO IS NOT NULL)\n"
       "AND (PAGTO.STATUS_DOMINIO = 'I')\n"},
      {"payable letter",
       AtualizaStatusPagar("01", "S", "AP1"),
       "UPDATE PAGTO_01 SET \n"
       "STATUS_DOMINIO = 'S'\n"
       "WHERE NUM_AP = 'AP1'\n"},
      {"company tax id",
       SelecaoCnpjEmpresa("01"),
       "SELECT EMPRESA.EMP_CNPJ FROM EMPRESA EMPRESA WHERE EMPRESA.EMP_PAT = '_01'\n"},
      {"receivables to send, NF-e",
       SelecaoEnvioReceber("01", "0"),
       "SELECT RECEBER.NUMERO, NOTA.SERIE, NOTA.FATURA, RECEBER.VALOR_PAGO AS VALOR, RECEBER.JUROS, RECEBER.DESCONTO,\n"
       "ENTIDADE.CNPJ, RECEBER.DT_VENCTO,\n"
       "(SELECT MAX(RECEBERB.DT_PAGTO)\n"
       " FROM RECEBERB_01 RECEBERB\n"
       " WHERE RECEBERB.NUMERO = RECEBER.NUMERO)  DT_PAGTO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_01 NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)\n"
       "INNER JOIN RECEBER_01 RECEBER ON (NOTA.FATURA = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)\n"
       "INNER JOIN ENTIDADE_01 ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI)\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '0'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND RECEBER.STATUS = 'N'\n"
       "AND (nvl(RECEBER.VALOR2, 0) + nvl(RECEBER.JUROS, 0) - nvl(RECEBER.VALOR_PAGO, 0) - nvl(RECEBER.DESCONTO, 0) - "
       "nvl(RECEBER.VAL_DEV, 0)) <= 0\n"
       "AND (RECEBER.STATUS_DOMINIO  IS NULL  OR RECEBER.STATUS_DOMINIO IS NULL)\n"
       "AND (SELECT MAX(RECEBERB.DT_PAGTO)\n"
       "     FROM RECEBERB_01 RECEBERB\n"
       "     WHERE RECEBERB.NUMERO = RECEBER.NUMERO) IS NOT NULL\n"},
      {"receivables to send, NFC-e",
       SelecaoEnvioReceber("01", "3"),
       "SELECT RECEBER.NUMERO, NOTA.SERIE, NOTA.FATURA, RECEBER.VALOR_PAGO AS VALOR, RECEBER.JUROS, RECEBER.DESCONTO,\n"
       "ENTIDADE.CNPJ, RECEBER.DT_VENCTO,\n"
       "(SELECT MAX(RECEBERB.DT_PAGTO)\n"
       " FROM RECEBERB_01 RECEBERB\n"
       " WHERE RECEBERB.NUMERO = RECEBER.NUMERO)  DT_PAGTO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_01 NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)\n"
       "INNER JOIN RECEBER_01 RECEBER ON (NOTA.CODVEN||'C' = RECEBER.FATURA AND NOTA.CODCLI = RECEBER.CODCLI)\n"
       "INNER JOIN ENTIDADE_01 ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI)\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '3'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND RECEBER.STATUS = 'N'\n"
       "AND (nvl(RECEBER.VALOR2, 0) + nvl(RECEBER.JUROS, 0) - nvl(RECEBER.VALOR_PAGO, 0) - nvl(RECEBER.DESCONTO, 0) - "
       "nvl(RECEBER.VAL_DEV, 0)) <= 0\n"
       "AND (RECEBER.STATUS_DOMINIO  IS NULL  OR RECEBER.STATUS_DOMINIO IS NULL)\n"
       "AND (SELECT MAX(RECEBERB.DT_PAGTO)\n"
       "     FROM RECEBERB_01 RECEBERB\n"
       "     WHERE RECEBERB.NUMERO = RECEBER.NUMERO) IS NOT NULL\n"},
      {"payables to send, NF-e",
       SelecaoEnvioPagar("01", "1"),
       "SELECT PAGTO.NUM_AP AS NUMERO, NOTA_ENTRA.SERIE, NOTA_ENTRA.NOTAFISCAL AS FATURA,\n"
       "PAGTO.DUPLI, PAGTO.VAL_PAG AS VALOR, PAGTO.JUROS, PAGTO.DESCONTO, ENTIDADE.CNPJ, PAGTO.DT_VEN AS DT_VENCTO,\n"
       "(SELECT MAX(PAGTO1.DT_LAN) FROM PAGTO1_01 PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP)  DT_PAGTO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_ENTRA_01 NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE \n"
       "INNER JOIN PAGTO_01 PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR\n"
       "INNER JOIN ENTIDADE_01 ENTIDADE ON ENTIDADE.CODCLI = PAGTO.CODCRE AND ENTIDADE.CODCLI = NOTA_ENTRA.CREDOR\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '1'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND PAGTO.STATUS = 'N'\n"
       "AND (nvl(PAGTO.VALOR, 0) - nvl(PAGTO.VAL_PAG, 0) + nvl(PAGTO.JUROS, 0) - nvl(PAGTO.DESCONTO, 0) - "
       "nvl(PAGTO.VAL_DEV, 0)) <= 0\n"
       "AND (PAGTO.STATUS_DOMINIO  IS NULL  OR PAGTO.STATUS_DOMINIO IS NULL)\n"
       "AND (SELECT MAX(PAGTO1.DT_LAN) FROM PAGTO1_01 PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP) IS NOT NULL\n"},
      {"payables to send, CT-e",
       SelecaoEnvioPagar("01", "2"),
       "SELECT PAGTO.NUM_AP AS NUMERO, NOTA_ENTRA.SERIE, NOTA_ENTRA.NOTAFISCAL AS FATURA,\n"
       "PAGTO.DUPLI, PAGTO.VAL_PAG AS VALOR, PAGTO.JUROS, PAGTO.DESCONTO, ENTIDADE.CNPJ, PAGTO.DT_VEN AS DT_VENCTO,\n"
       "(SELECT MAX(PAGTO1.DT_LAN)\n"
       "FROM PAGTO1_01 PAGTO1\n"
       "INNER JOIN PAGTO_01 P on P.NUM_AP = PAGTO1.NUM_AP\n"
       "WHERE P.STATUS = 'N'\n"
       "AND PAGTO1.NUM_AP = PAGTO.NRBANCO)  DT_PAGTO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_ENTRA_01 NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE\n"
       "INNER JOIN PAGTO_01 PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR\n"
       "INNER JOIN ENTIDADE_01 ENTIDADE ON ENTIDADE.CODCLI = PAGTO.CODCRE AND ENTIDADE.CODCLI = NOTA_ENTRA.CREDOR\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '2'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND (PAGTO.STATUS = 'G' AND PAGTO.NRBANCO IS NOT NULL AND PAGTO.NRBANCO  IS NOT NULL )\n"
       "AND (SELECT nvl(P.VALOR, 0) - nvl(P.VAL_PAG, 0) + nvl(P.JUROS, 0) - nvl(P.DESCONTO, 0) - nvl(P.VAL_DEV, 0)\n"
       "FROM PAGTO_01 P\n"
       "WHERE P.STATUS = 'N'\n"
       "AND P.NUM_AP = PAGTO.NRBANCO) <= 0\n"
       "AND (PAGTO.STATUS_DOMINIO  IS NULL  OR PAGTO.STATUS_DOMINIO IS NULL)\n"
       "AND (SELECT MAX(PAGTO1.DT_LAN)\n"
       "FROM PAGTO1_01 PAGTO1\n"
       "INNER JOIN PAGTO_01 P on P.NUM_AP = PAGTO1.NUM_AP\n"
       "WHERE P.STATUS = 'N'\n"
       "AND PAGTO1.NUM_AP = PAGTO.NRBANCO) IS NOT NULL\n"
       "UNION ALL\n"
       "SELECT PAGTO.NUM_AP AS NUMERO, NOTA_ENTRA.SERIE, NOTA_ENTRA.NOTAFISCAL AS FATURA,\n"
       "PAGTO.DUPLI, PAGTO.VAL_PAG AS VALOR, PAGTO.JUROS, PAGTO.DESCONTO, ENTIDADE.CNPJ, PAGTO.DT_VEN AS DT_VENCTO,\n"
       "(SELECT MAX(PAGTO1.DT_LAN) FROM PAGTO1_01 PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP)  DT_PAGTO\n"
       "FROM NOTA_XML_01 NOTA_XML\n"
       "INNER JOIN NOTA_ENTRA_01 NOTA_ENTRA ON NOTA_ENTRA.NSU = NOTA_XML.CHAVE \n"
       "INNER JOIN PAGTO_01 PAGTO ON PAGTO.DOCTO = NOTA_ENTRA.NOTAFISCAL AND PAGTO.CODCRE = NOTA_ENTRA.CREDOR\n"
       "INNER JOIN ENTIDADE_01 ENTIDADE ON ENTIDADE.CODCLI = PAGTO.CODCRE AND ENTIDADE.CODCLI = NOTA_ENTRA.CREDOR\n"
       "WHERE NOTA_XML.TIPO_EMISSAO = '2'\n"
       "AND NOTA_XML.STATUS_DOMINIO = 'S'\n"
       "AND PAGTO.STATUS = 'N'\n"
       "AND (nvl(PAGTO.VALOR, 0) - nvl(PAGTO.VAL_PAG, 0) + nvl(PAGTO.JUROS, 0) - nvl(PAGTO.DESCONTO, 0) - "
       "nvl(PAGTO.VAL_DEV, 0)) <= 0\n"
       "AND (PAGTO.STATUS_DOMINIO  IS NULL  OR PAGTO.STATUS_DOMINIO IS NULL)\n"
       "AND (SELECT MAX(PAGTO1.DT_LAN) FROM PAGTO1_01 PAGTO1 WHERE PAGTO.NUM_AP = PAGTO1.NUM_AP) IS NOT NULL\n"},
      {"receivable sent",
       MarcaReceberEnviado("01", " L-1 ", "12/1"),
       "UPDATE RECEBER_01 SET \n"
       "PROTOCOLO_DOMINIO = ' L-1 '\n"
       ",STATUS_DOMINIO = 'I'\n"
       "WHERE NUMERO = '12/1'\n"},
      {"payable sent",
       MarcaPagarEnviado("01", "L-2", "AP1"),
       "UPDATE PAGTO_01 SET \n"
       "PROTOCOLO_DOMINIO = 'L-2'\n"
       ",STATUS_DOMINIO = 'I'\n"
       "WHERE NUM_AP = 'AP1'\n"},
  };
  for (const auto& c : casos) {
    // Names the case in any failure below, since one test holds all the statements.
    SCOPED_TRACE(c.nome);
    // The whole translated text must equal the expectation, including the trailing blanks on some
    // lines and the double blanks inside conditions such as "IS NOT NULL  AND". A change in a
    // flow's statement or in the translator's spacing therefore fails here even when the SQL means
    // the same. EXPECT, not ASSERT, lets every case be checked in one run.
    EXPECT_EQ(oracle(c.comando), comCRLF(c.esperado));
  }
}

}  // namespace
}  // namespace norva::flows
