// Replays every input of the fuzz corpus through the translation.
#include <gtest/gtest.h>

#include "tools/fuzz/RepeteCorpus.h"
#include "tools/fuzz/VerificaTraducao.h"

namespace {

TEST(CorpusTraducao, EveryInputOfTheCorpusHolds) {
  EXPECT_GT(norva::fuzz::repeteCorpus(NORVA_CORPUS_DIR, norva::fuzz::verificaTraducao), 20);
}

}  // namespace
