// Replays the corpus of quoted values through every quoting call and kind.
#include <gtest/gtest.h>

#include "tools/fuzz/RepeteCorpus.h"
#include "tools/fuzz/VerificaValores.h"

namespace {

TEST(CorpusValores, EveryValueOfTheCorpusReachesTheDatabaseAsGiven) {
  EXPECT_GE(norva::fuzz::repeteCorpus(NORVA_CORPUS_DIR, norva::fuzz::verificaValor), 10);
}

}  // namespace
