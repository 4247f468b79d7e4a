#pragma once
#include "db/TIDatabase.h"
#include "tests/db/Backends.h"
#include "tools/erp-sample/AmostraERP.h"

#include <cstddef>
#include <string>
#include <vector>

namespace norva::bench {

// The sample's dialect for the test server `backend`.
amostra::Banco bancoDaAmostra(const testing::Backend& backend);

// Runs `comandos` on the connected `banco`, committing every `porCommit` and
// once at the end.
void executaEmFatias(db::TTIDatabase& banco, const std::vector<std::string>& comandos, std::size_t porCommit);

}  // namespace norva::bench
