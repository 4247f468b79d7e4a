#pragma once
// What the flows know of the ERP's tables: the status letters they write into
// STATUS_DOMINIO, the type codes and their labels, and which kind of titles
// (receivables or payables) goes with a type code.
#include <string>

namespace norva::flows {

// STATUS_DOMINIO of NOTA_XML, RECEBER and PAGTO. Empty: not sent yet.
inline constexpr const char* kStatusEnviado = "I";     // uploaded, batch id in PROTOCOLO_DOMINIO
inline constexpr const char* kStatusConfirmado = "S";  // the platform answered "SA2"
inline constexpr const char* kStatusRejeitado = "E";   // any other answer code

// The type label of the log texts: "NOTAS SAIDA", "NOTAS ENTRADA", "CTE",
// "NFCE", or empty for any other code (compared without surrounding blanks).
std::string RotuloTipo(const std::string& psTipoEmissao);

// Outgoing NF-e and NFC-e carry receivables; incoming NF-e and CT-e payables
// (blanks around the code ignored).
bool TipoComReceber(const std::string& psTipoEmissao);
bool TipoComPagar(const std::string& psTipoEmissao);

}  // namespace norva::flows
