// Replays every input of the fuzz corpus through the translation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/fuzz/VerificaTraducao.h"

namespace {

TEST(CorpusTraducao, EveryInputOfTheCorpusHolds) {
  const std::filesystem::path pasta = NORVA_CORPUS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(pasta)) << pasta;
  int arquivos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(pasta)) {
    if (!entrada.is_regular_file()) continue;
    std::ifstream in(entrada.path(), std::ios::binary);
    std::ostringstream conteudo;
    conteudo << in.rdbuf();
    ++arquivos;
    const auto erro = norva::fuzz::verificaTraducao(conteudo.str());
    EXPECT_FALSE(erro.has_value()) << entrada.path().filename() << ": " << erro.value_or("");
  }
  EXPECT_GT(arquivos, 20);
}

}  // namespace
