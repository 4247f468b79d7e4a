#pragma once
// A caught script (Captura.h) in a file, for the bare program of Piso.cpp to
// replay in a process of its own. The file holds the connections' passwords:
// it is written owner-only.
#include "bench/ciclo/Captura.h"

#include <filesystem>
#include <vector>

namespace norva::bench {

void gravaRoteiro(const std::filesystem::path& arquivo, const std::vector<ConexaoCapturada>& roteiro);
// Raises std::runtime_error when the file is not one gravaRoteiro wrote.
std::vector<ConexaoCapturada> leRoteiro(const std::filesystem::path& arquivo);

}  // namespace norva::bench
