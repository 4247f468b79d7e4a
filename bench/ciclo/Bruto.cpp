/*
 * Sends each captured connection of a script to the PostgreSQL or Firebird replay, choosing
 * Firebird exactly when the connection carries an address, and counts the script's selections.
 */
#include "bench/ciclo/Bruto.h"

namespace norva::bench {

void executaBruto(const std::vector<ConexaoCapturada>& roteiro) {
  for (const auto& cc : roteiro) {
    if (cc.enderecoFB.empty())
      conexaoBrutaPG(cc);
    else
      conexaoBrutaFB(cc);
  }
}

void alteracoesBrutas(const std::vector<ConexaoCapturada>& roteiro) {
  for (const auto& cc : roteiro) {
    if (cc.enderecoFB.empty())
      alteracoesBrutasPG(cc);
    else
      alteracoesBrutasFB(cc);
  }
}

std::size_t contaSelecoes(const std::vector<ConexaoCapturada>& roteiro) {
  std::size_t n = 0;
  for (const auto& c : roteiro) n += c.selecoes.size();
  return n;
}

}  // namespace norva::bench
