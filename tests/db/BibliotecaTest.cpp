// Loading a client library at run time: a missing library says why, and a
// list of entry points names the first one the library lacks (not the last,
// which would send an administrator after the wrong version); the loader of
// a client tries again after a failure and keeps what loaded.
#include "db/drivers/Biblioteca.h"

#include "db/drivers/BibliotecaCarregada.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace norva::db::drivers {
namespace {

using Funcao = std::size_t (*)(const char*);

TEST(Biblioteca, AusenteFicaVaziaComOMotivoDoCarregador) {
  FalhaCarga falha;
  const BibliotecaPtr b = carregaBiblioteca("libnorva-inexistente.so.9", falha);
  EXPECT_FALSE(b);
  EXPECT_NE(falha.motivo.find("libnorva-inexistente.so.9"), std::string::npos) << falha.motivo;
  EXPECT_EQ(falha.encontrada, "");
}

TEST(Biblioteca, ResolveNomeiaAPrimeiraFuncaoQueFalta) {
  FalhaCarga carga;
  const BibliotecaPtr libc = carregaBiblioteca("libc.so.6", carga);
  ASSERT_TRUE(libc) << carga.motivo;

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

struct ApiTeste {
  Funcao strlen;
};

// What a client's loader raises now, or "" when it loads.
std::string falhaAoCarregar(BibliotecaCarregada<ApiTeste>& b) {
  try {
    b.api();
    return "";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.codigo(), kCodigoBiblioteca);
    return e.what();
  }
}

TEST(BibliotecaCarregada, FalhaETentadaDeNovoNaProximaConexaoEOSucessoFica) {
  // The library appears at its path after the first attempt (a client
  // installed while the service runs): the next call loads it, and later
  // calls keep what loaded without resolving again.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&::strlen), &info), 0);
  const auto pasta = std::filesystem::temp_directory_path() / ("norva-biblioteca-" + std::to_string(::getpid()));
  std::filesystem::remove_all(pasta);
  std::filesystem::create_directories(pasta);
  const std::string caminho = (pasta / "libcliente-teste.so").string();
  int resolucoes = 0;
  BibliotecaCarregada<ApiTeste> b(caminho, "Teste", "o cliente de teste", [&](Resolucao& r, ApiTeste& a) {
    ++resolucoes;
    r("strlen", a.strlen);
  });

  const std::string ausente = falhaAoCarregar(b);
  EXPECT_TRUE(ausente.starts_with("Biblioteca cliente do Teste não encontrada: " + caminho + " (")) << ausente;
  EXPECT_TRUE(ausente.ends_with("). Instale o cliente de teste e torne a biblioteca visível ao carregador.")) << ausente;
  EXPECT_EQ(falhaAoCarregar(b), ausente);  // still missing: tried again, same answer

  std::filesystem::create_symlink(info.dli_fname, caminho);
  EXPECT_EQ(falhaAoCarregar(b), "");
  EXPECT_EQ(b.api().strlen("abcd"), 4u);
  EXPECT_EQ(resolucoes, 1);
  std::filesystem::remove_all(pasta);
  EXPECT_EQ(b.api().strlen("ab"), 2u);  // kept: the file is not looked for again
  EXPECT_EQ(resolucoes, 1);
}

TEST(BibliotecaCarregada, FuncaoQueFaltaENomeadaETentadaDeNovo) {
  int resolucoes = 0;
  BibliotecaCarregada<ApiTeste> b("libc.so.6", "Teste", "o cliente de teste", [&](Resolucao& r, ApiTeste& a) {
    ++resolucoes;
    r("norva_falta_um", a.strlen);
  });
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(falhaAoCarregar(b),
              "a biblioteca cliente do Teste libc.so.6 não tem a função norva_falta_um (versão antiga demais?)");
    EXPECT_EQ(resolucoes, i);
  }
}

TEST(BibliotecaCarregada, UmaBibliotecaPresenteSemUmaDasSuasDllsDizIsso) {
  // Windows diz "módulo não encontrado" também quando a biblioteca está lá e
  // falta uma DLL de que ela precisa: a mensagem não manda o administrador
  // atrás do arquivo que ele já tem.
  FalhaCarga falha;
  falha.motivo = "M\u00f3dulo n\u00e3o encontrado (erro 126)";
  EXPECT_EQ(mensagemSemBiblioteca("PostgreSQL", "libpq.dll", falha, "o cliente do PostgreSQL"),
            "Biblioteca cliente do PostgreSQL não encontrada: libpq.dll (Módulo não encontrado (erro 126)). Instale o "
            "cliente do PostgreSQL e torne a biblioteca visível ao carregador.");
  falha.encontrada = "C:\\Program Files\\PostgreSQL\\16\\bin\\libpq.dll";
  EXPECT_EQ(mensagemSemBiblioteca("PostgreSQL", "libpq.dll", falha, "o cliente do PostgreSQL"),
            "Biblioteca cliente do PostgreSQL libpq.dll encontrada em C:\\Program Files\\PostgreSQL\\16\\bin\\libpq.dll, "
            "mas falta uma das DLLs de que ela precisa (Módulo não encontrado (erro 126)). Instale o cliente do "
            "PostgreSQL completo, com as DLLs que o acompanham, ao lado da biblioteca ou no PATH.");
}

}  // namespace
}  // namespace norva::db::drivers
