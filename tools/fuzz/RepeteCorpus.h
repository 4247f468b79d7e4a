#pragma once
// Test support: replays every file of a fuzz corpus through a check, one
// failure per input that does not hold, and answers how many files it read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace norva::fuzz {

inline int repeteCorpus(const std::filesystem::path& pasta,
                        const std::function<std::optional<std::string>(std::string_view)>& verifica) {
  EXPECT_TRUE(std::filesystem::is_directory(pasta)) << pasta;
  if (!std::filesystem::is_directory(pasta)) return 0;
  int arquivos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(pasta)) {
    if (!entrada.is_regular_file()) continue;
    std::ifstream in(entrada.path(), std::ios::binary);
    std::ostringstream conteudo;
    conteudo << in.rdbuf();
    ++arquivos;
    const auto erro = verifica(conteudo.str());
    EXPECT_FALSE(erro.has_value()) << entrada.path().filename() << ": " << erro.value_or("");
  }
  return arquivos;
}

}  // namespace norva::fuzz
