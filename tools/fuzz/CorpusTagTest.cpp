// Replays the fuzz corpus of the document XML's tag reader in every build.
#include <gtest/gtest.h>

#include "tools/fuzz/RepeteCorpus.h"
#include "tools/fuzz/VerificaTag.h"

namespace {

TEST(CorpusTag, EveryDocumentOfTheCorpusGivesTheTextBetweenItsTags) {
  EXPECT_GE(norva::fuzz::repeteCorpus(NORVA_CORPUS_TAG, norva::fuzz::verificaTag), 4);
}

}  // namespace
