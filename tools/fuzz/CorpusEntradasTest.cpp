// Replays the fuzz corpora of the platform's answers and of the settlement
// document in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tools/fuzz/VerificaEntradas.h"

namespace {

void replay(const std::filesystem::path& pasta,
            const std::function<std::optional<std::string>(std::string_view)>& verifica) {
  ASSERT_TRUE(std::filesystem::is_directory(pasta)) << pasta;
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
  EXPECT_GE(arquivos, 4);
}

TEST(CorpusEntradas, EveryPlatformAnswerOfTheCorpusIsReadOrRefusedWithTheReadersError) {
  replay(NORVA_CORPUS_RESPOSTAS, norva::fuzz::verificaRespostas);
}

TEST(CorpusEntradas, EverySettlementDocumentOfTheCorpusIsOneThePlatformAccepts) {
  replay(NORVA_CORPUS_BAIXAS, norva::fuzz::verificaBaixas);
}

}  // namespace
