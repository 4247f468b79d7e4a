// Loading a client library at run time: a missing library says why, and a
// list of entry points names the first one the library lacks (not the last,
// which would send an administrator after the wrong version).
#include "db/drivers/Biblioteca.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norva::db::drivers {
namespace {

using Funcao = std::size_t (*)(const char*);

TEST(Biblioteca, AusenteFicaVaziaComOMotivoDoCarregador) {
  std::string motivo;
  const BibliotecaPtr b = carregaBiblioteca("libnorva-inexistente.so.9", motivo);
  EXPECT_FALSE(b);
  EXPECT_NE(motivo.find("libnorva-inexistente.so.9"), std::string::npos) << motivo;
}

TEST(Biblioteca, ResolveNomeiaAPrimeiraFuncaoQueFalta) {
  std::string motivo;
  const BibliotecaPtr libc = carregaBiblioteca("libc.so.6", motivo);
  ASSERT_TRUE(libc) << motivo;

  struct Caso {
    std::vector<const char*> nomes;
    std::string falha;
  };
  const std::vector<Caso> casos = {
      {{"strlen", "strnlen"}, ""},
      {{"strlen", "norva_falta_um", "norva_falta_dois"}, "libc não tem a função norva_falta_um (versão antiga demais?)"},
      {{"norva_falta_um", "strlen"}, "libc não tem a função norva_falta_um (versão antiga demais?)"},
  };
  for (const auto& c : casos) {
    std::string falha;
    std::vector<Funcao> funcoes(c.nomes.size());
    for (std::size_t i = 0; i < c.nomes.size(); ++i) resolve(libc.get(), "libc", c.nomes[i], funcoes[i], falha);
    EXPECT_EQ(falha, c.falha) << c.nomes[1];
    // What resolved is the library's own function.
    if (c.falha.empty()) {
      EXPECT_EQ(funcoes[0]("abc"), 3u);
    }
  }
}

}  // namespace
}  // namespace norva::db::drivers
