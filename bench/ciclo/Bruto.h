#pragma once
// The bare side of the idle-tick comparison: the connections and selections
// the layer sent, replayed with the client library alone. One transaction per
// connection (the pass's unit of work), each selection run and its rows read,
// then the connection closed, which rolls the transaction back as the pass's
// disconnect does.
#include "bench/ciclo/Captura.h"

#include <vector>

namespace norva::bench {

// Raises std::runtime_error on the first failure.
void executaBruto(const std::vector<ConexaoCapturada>& roteiro);

// The number of selections in the script, for sanity checks and reports.
std::size_t contaSelecoes(const std::vector<ConexaoCapturada>& roteiro);

}  // namespace norva::bench
