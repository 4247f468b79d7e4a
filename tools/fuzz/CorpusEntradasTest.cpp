// Replays the fuzz corpora of the platform's answers and of the settlement
// document in every build.
#include <gtest/gtest.h>

#include "tools/fuzz/RepeteCorpus.h"
#include "tools/fuzz/VerificaEntradas.h"

namespace {

TEST(CorpusEntradas, EveryPlatformAnswerOfTheCorpusIsReadOrRefusedWithTheReadersError) {
  EXPECT_GE(norva::fuzz::repeteCorpus(NORVA_CORPUS_RESPOSTAS, norva::fuzz::verificaRespostas), 4);
}

TEST(CorpusEntradas, EverySettlementDocumentOfTheCorpusIsOneThePlatformAccepts) {
  EXPECT_GE(norva::fuzz::repeteCorpus(NORVA_CORPUS_BAIXAS, norva::fuzz::verificaBaixas), 4);
}

}  // namespace
