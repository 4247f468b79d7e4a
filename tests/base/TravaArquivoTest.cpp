#include "base/TravaArquivo.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace norva::base {
namespace {

using Estado = TravaArquivo::Estado;

TEST(TravaArquivo, OneTakerAtATimeUntilTheHolderGoes) {
  testing::TempDir pasta;
  const auto caminho = pasta.path() / "x.lock";
  {
    const TravaArquivo primeira = TravaArquivo::tenta(caminho);
    ASSERT_EQ(primeira.estado(), Estado::Obtida);
    // Another open of the file, in this process or in another, is refused.
    EXPECT_EQ(TravaArquivo::tenta(caminho).estado(), Estado::Ocupada);
#ifndef _WIN32
    const pid_t filho = ::fork();
    if (filho == 0) ::_exit(TravaArquivo::tenta(caminho).estado() == Estado::Ocupada ? 0 : 1);
    int status = -1;
    ASSERT_EQ(::waitpid(filho, &status, 0), filho);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
  }
  // Let go with its holder; the file stays for the next taker.
  EXPECT_TRUE(std::filesystem::exists(caminho));
  TravaArquivo outra = TravaArquivo::tenta(caminho);
  EXPECT_TRUE(outra.obtida());
  // Moved, it stays held.
  TravaArquivo levada = std::move(outra);
  EXPECT_EQ(TravaArquivo::tenta(caminho).estado(), Estado::Ocupada);
}

TEST(TravaArquivo, AFileThatCannotBeOpenedFailsWithItsError) {
  testing::TempDir pasta;
  const TravaArquivo t = TravaArquivo::tenta(pasta.path() / "nao-existe" / "x.lock");
  EXPECT_EQ(t.estado(), Estado::Falhou);
  EXPECT_EQ(t.erro(), ENOENT);
  EXPECT_EQ(t.caminho(), pasta.path() / "nao-existe" / "x.lock");
}

}  // namespace
}  // namespace norva::base
