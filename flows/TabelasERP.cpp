#include "flows/TabelasERP.h"

#include "base/Texto.h"

namespace norva::flows {

std::string RotuloTipo(const std::string& psTipoEmissao) {
  const std::string t = base::trim(psTipoEmissao);
  if (t == "0") return "NOTAS SAIDA";
  if (t == "1") return "NOTAS ENTRADA";
  if (t == "2") return "CTE";
  if (t == "3") return "NFCE";
  return {};
}

bool TipoComReceber(const std::string& psTipoEmissao) {
  const std::string t = base::trim(psTipoEmissao);
  return t == "0" || t == "3";
}

bool TipoComPagar(const std::string& psTipoEmissao) {
  const std::string t = base::trim(psTipoEmissao);
  return t == "1" || t == "2";
}

}  // namespace norva::flows
