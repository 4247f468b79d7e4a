#pragma once
// What the flows know of the ERP's tables: the status letters they write into
// STATUS_DOMINIO and the ERP's own codes they test, the type codes with
// their labels and their titles (receivables or payables), and the shape of
// a pass: which flows run for a type code, in which order. The tick, the
// pass, `once --dry-run`, `status`, `requeue` and the metrics all read the
// type codes from here, so a new code is one more row of TiposDocumento.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "erp/Tabelas.h"
#include "flows/Baixas.h"

namespace norva::flows {

// STATUS_DOMINIO of NOTA_XML, RECEBER and PAGTO. Empty: not sent yet.
inline constexpr const char* kStatusEnviado = "I";     // uploaded, batch id in PROTOCOLO_DOMINIO
inline constexpr const char* kStatusConfirmado = "S";  // the platform answered "SA2"
inline constexpr const char* kStatusRejeitado = "E";   // any other answer code

// The ERP's own codes, which the flows only test.
inline constexpr const char* kTituloProprio = "N";   // RECEBER.STATUS, PAGTO.STATUS: a title of its own
inline constexpr const char* kPagarAgrupado = "G";   // PAGTO.STATUS: settled through the payable in NRBANCO
inline constexpr const char* kMarcaERP = "S";        // NOTA_XML.BAIXADO, IMPORTANDO; EMP_CONTR_SERIE

// What a pass does, one step at a time: the document flows (flows::Fluxos,
// named after each step) and last the pass's own upload of the documents
// never sent.
enum class Etapa {
  ConfirmaDocumentos,  // ConsultaXMLNotasEnviadas
  ConfirmaReceber,     // ConsultaXMLReceberEnviados
  EnviaReceber,        // EnviarXMLReceber
  ConfirmaPagar,       // ConsultaXMLPagarEnviados
  EnviaPagar,          // EnviarXMLPagar
  EnviaDocumentos,     // the upload walk of the pass
};

// The titles that go with a type code's documents: receivables of the
// outgoing invoices, payables of the incoming ones.
struct Titulos {
  TipoBaixa tipo;
  const erp::TabelaERP* tabela;  // the titles, marked by the flows
  const erp::TabelaERP* notas;   // the invoices they belong to, joined by the document's CHAVE
  Etapa confirma;                // their confirmation flow
  Etapa envia;                   // their settlement dispatch
};
inline constexpr Titulos kTitulosReceber{TipoBaixa::Receber, &erp::tabelas::kReceber, &erp::tabelas::kNota,
                                          Etapa::ConfirmaReceber, Etapa::EnviaReceber};
inline constexpr Titulos kTitulosPagar{TipoBaixa::Pagar, &erp::tabelas::kPagto, &erp::tabelas::kNotaEntra,
                                        Etapa::ConfirmaPagar, Etapa::EnviaPagar};

// One type code: the value of NOTA_XML.TIPO_EMISSAO a pass works on.
struct TipoDocumento {
  const char* codigo;
  const char* rotulo;       // the type label of the log texts
  const Titulos* titulos;
};

// The type codes in the order a tick runs their passes: "0" outgoing NF-e,
// "1" incoming NF-e, "2" CT-e, "3" NFC-e.
std::span<const TipoDocumento> TiposDocumento();

// The type code's row, blanks around the code ignored; null for a code no
// tick passes.
const TipoDocumento* TipoDoCodigo(std::string_view psTipoEmissao);

// The steps of the pass of a type code, in order: the confirmation of its
// documents, then the confirmation and the dispatch of its titles, then the
// upload of its new documents (a code without a row: the documents' steps
// alone). The pass runs them and `once --dry-run` tells them, from this one
// list.
std::vector<Etapa> EtapasDoPasso(const std::string& psTipoEmissao);

// The type label of the log texts: "NOTAS SAIDA", "NOTAS ENTRADA", "CTE",
// "NFCE", or empty for any other code (compared without surrounding blanks).
std::string RotuloTipo(const std::string& psTipoEmissao);

// Outgoing NF-e and NFC-e carry receivables; incoming NF-e and CT-e payables
// (blanks around the code ignored).
bool TipoComReceber(const std::string& psTipoEmissao);
bool TipoComPagar(const std::string& psTipoEmissao);

}  // namespace norva::flows
