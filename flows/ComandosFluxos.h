#pragma once
// The statements of the confirmation and settlement flows, line by line, in
// the base SQL dialect (the query translates them for the connected
// database). `empresa` is the company code, written unquoted as part of the
// table names; every other value is written as an SQL string literal.
#include <string>
#include <vector>

namespace norva::flows {

using Linhas = std::vector<std::string>;

// Documents sent and not yet confirmed: NSU, XML, CHAVE, PROTOCOLO_DOMINIO.
Linhas SelecaoNotasEnviadas(const std::string& empresa, const std::string& psTipoEmissao);
// The new letter of every document of that type with that CHAVE.
Linhas AtualizaStatusNota(const std::string& empresa, const std::string& psTipoEmissao, const std::string& status,
                          const std::string& chave);

// Receivables sent whose document is confirmed: NUMERO, PROTOCOLO_DOMINIO.
Linhas SelecaoReceberEnviados(const std::string& empresa, const std::string& psTipoEmissao);
Linhas AtualizaStatusReceber(const std::string& empresa, const std::string& status, const std::string& numero);

// Payables sent whose document is confirmed: NUM_AP, DOCTO, DUPLI, PROTOCOLO_DOMINIO.
Linhas SelecaoPagarEnviados(const std::string& empresa, const std::string& psTipoEmissao);
Linhas AtualizaStatusPagar(const std::string& empresa, const std::string& status, const std::string& numAp);

// The company's tax id (EMP_CNPJ), one line.
Linhas SelecaoCnpjEmpresa(const std::string& empresa);

// What is left to settle of the receivable or the payable of its own under
// `alias`: VALOR2 + JUROS - VALOR_PAGO - DESCONTO - VAL_DEV, and VALOR -
// VAL_PAG + JUROS - DESCONTO - VAL_DEV, every term taken as 0 when NULL (an
// ERP leaves JUROS or VAL_DEV unfilled; a NULL term would make the whole
// test NULL and keep a settled title from ever being sent). A title is
// settled when this is <= 0. The one definition of the test: whatever else
// asks whether a title is settled uses these.
std::string SaldoReceber(const std::string& alias);
std::string SaldoPagar(const std::string& alias);

// Settled receivables and payables not sent yet, with what their settlement
// document needs: NUMERO, SERIE, FATURA, VALOR, JUROS, DESCONTO, CNPJ,
// DT_VENCTO, DT_PAGTO (payables also DUPLI).
Linhas SelecaoEnvioReceber(const std::string& empresa, const std::string& psTipoEmissao);
Linhas SelecaoEnvioPagar(const std::string& empresa, const std::string& psTipoEmissao);

// The batch id of a sent settlement, with the letter "I".
Linhas MarcaReceberEnviado(const std::string& empresa, const std::string& protocolo, const std::string& numero);
Linhas MarcaPagarEnviado(const std::string& empresa, const std::string& protocolo, const std::string& numAp);

}  // namespace norva::flows
