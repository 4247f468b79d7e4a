#pragma once
#include <filesystem>
#include <string>

namespace norva::bench {

// Writes `bytes` over the file; raises std::runtime_error when it cannot.
void gravaArquivo(const std::filesystem::path& p, const std::string& bytes);

// The same for a file that holds a secret: the file is owner-only before its
// first byte, an existing one too.
void gravaArquivoPrivado(const std::filesystem::path& p, const std::string& bytes);

}  // namespace norva::bench
