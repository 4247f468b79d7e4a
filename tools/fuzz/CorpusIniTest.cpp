// Replays the fuzz corpus of the settings files in every build.
#include <gtest/gtest.h>

#include "tools/fuzz/RepeteCorpus.h"
#include "tools/fuzz/VerificaIni.h"

namespace {

TEST(CorpusIni, EverySettingsFileOfTheCorpusReadsAndTakesAWriteAsItShould) {
  const norva::fuzz::PastaDeTrabalho trabalho;
  const auto verifica = [&](std::string_view bytes) { return norva::fuzz::verificaIni(trabalho.pasta(), bytes); };
  EXPECT_GE(norva::fuzz::repeteCorpus(NORVA_CORPUS_INI, verifica), 4);
}

}  // namespace
