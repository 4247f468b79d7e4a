#pragma once
// The settlement document ("Baixas"): one instalment of a receivable or a
// payable whose invoice the platform confirmed, as the platform reads it. One
// line of text, fixed pieces and values joined in a fixed order.
#include <string>

#include "base/DateTime.h"

namespace norva::flows {

enum class TipoBaixa { Pagar, Receber };

// The row's values, as read from the dispatch selection.
struct ParcelaBaixa {
  std::string serie;       // the invoice's series, as read
  std::string numero;      // the invoice number (payables) or bill number (receivables)
  base::DateTime vencimento;  // a NULL date reads as day zero: 1899-12-30
  base::DateTime pagamento;
  double valor = 0;        // amount paid
  double juros = 0;
  double desconto = 0;
  std::string cnpjParceiro;  // customer's or supplier's tax id, as stored
  std::string titulo;        // NUMERO (receivables) or DUPLI (payables), as stored
};

// The document text. `cnpjEmpresa` is the company's tax id already cleaned
// (LimpaCpfCnpj); the model is "65" for a receivable of type code "3" and
// "55" otherwise. Series, number and title have "&", "<" and ">" escaped and
// the characters XML 1.0 does not allow (controls below 0x20 other than tab,
// CR and LF; U+FFFE, U+FFFF) left out, so an ERP value holding them still
// gives a document the platform can read.
std::string Baixas(const std::string& cnpjEmpresa, TipoBaixa tipo, const std::string& psTipoEmissao,
                   const ParcelaBaixa& parcela);

// The operation log line that tells which title, and which of its values,
// lost characters XML does not allow in Baixas; empty when none did.
std::string AvisoControles(const ParcelaBaixa& parcela, TipoBaixa tipo);

// A date as YYYY-MM-DD, without the time of day.
std::string DataBaixa(const base::DateTime& data);

}  // namespace norva::flows
