/*
 * Holds the table of type codes and derives from it the lookups used by the pass and its commands:
 * a code's row, the ordered steps of a pass, the label, and whether the code's titles are
 * receivables or payables.
 */
#include "flows/TabelasERP.h"

#include <array>

#include "base/Texto.h"

namespace norva::flows {

std::span<const TipoDocumento> TiposDocumento() {
  static constexpr std::array<TipoDocumento, 4> kTipos{{
      {"0", "NOTAS SAIDA", &kTitulosReceber},
      {"1", "NOTAS ENTRADA", &kTitulosPagar},
      {"2", "CTE", &kTitulosPagar},
      {"3", "NFCE", &kTitulosReceber},
  }};
  return kTipos;
}

const TipoDocumento* TipoDoCodigo(std::string_view psTipoEmissao) {
  // Codes are compared after trimming, so " 1 " finds the incoming NF-e row; an unknown code gives
  // null.
  const std::string t = base::trim(psTipoEmissao);
  for (const TipoDocumento& tipo : TiposDocumento()) {
    if (t == tipo.codigo) return &tipo;
  }
  return nullptr;
}

// For "0" the steps are ConfirmaDocumentos, ConfirmaReceber, EnviaReceber and EnviaDocumentos; for
// "9" only the first and the last.
std::vector<Etapa> EtapasDoPasso(const std::string& psTipoEmissao) {
  std::vector<Etapa> etapas{Etapa::ConfirmaDocumentos};
  if (const TipoDocumento* tipo = TipoDoCodigo(psTipoEmissao)) {
    etapas.push_back(tipo->titulos->confirma);
    etapas.push_back(tipo->titulos->envia);
  }
  etapas.push_back(Etapa::EnviaDocumentos);
  return etapas;
}

std::string RotuloTipo(const std::string& psTipoEmissao) {
  const TipoDocumento* tipo = TipoDoCodigo(psTipoEmissao);
  return tipo ? tipo->rotulo : std::string();
}

bool TipoComReceber(const std::string& psTipoEmissao) {
  const TipoDocumento* tipo = TipoDoCodigo(psTipoEmissao);
  return tipo && tipo->titulos == &kTitulosReceber;
}

bool TipoComPagar(const std::string& psTipoEmissao) {
  const TipoDocumento* tipo = TipoDoCodigo(psTipoEmissao);
  return tipo && tipo->titulos == &kTitulosPagar;
}

}  // namespace norva::flows
