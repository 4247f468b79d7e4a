#pragma once
// The bare side of the idle-tick comparison: the connections and selections
// the layer sent, replayed with the client library alone. One transaction per
// connection (the pass's unit of work), each selection run and its rows read,
// then the connection closed, which rolls the transaction back as the pass's
// disconnect does.
#include "bench/ciclo/Captura.h"

#include <memory>
#include <vector>

namespace norva::bench {

// Raises std::runtime_error on the first failure.
void executaBruto(const std::vector<ConexaoCapturada>& roteiro);

// One connection of the script, replayed (BrutoPG.cpp, BrutoFB.cpp: each
// needs only its own client library, for the bare programs of Piso.cpp).
void conexaoBrutaPG(const ConexaoCapturada& cc);
void conexaoBrutaFB(const ConexaoCapturada& cc);
// The changes of every connection, each committed on its own, as the pass
// commits each mark and log row; the selections left out.
void alteracoesBrutas(const std::vector<ConexaoCapturada>& roteiro);
void alteracoesBrutasPG(const ConexaoCapturada& cc);
void alteracoesBrutasFB(const ConexaoCapturada& cc);
// The connection of `cc` made and held, idle, while the answer lives.
std::shared_ptr<void> seguraConexaoPG(const ConexaoCapturada& cc);
std::shared_ptr<void> seguraConexaoFB(const ConexaoCapturada& cc);

// The number of selections in the script, for sanity checks and reports.
std::size_t contaSelecoes(const std::vector<ConexaoCapturada>& roteiro);

}  // namespace norva::bench
