// A client library that will not load says why in the administrator's
// words: missing, or there without one of the DLLs it needs; the system's
// reason in UTF-8, whatever the language of the machine.
#include "db/drivers/BibliotecaCarregada.h"

#include "base/Texto.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace norva::db::drivers {
namespace {

bool utf8Valido(const std::string& s) {
  bool valido = true;
  base::forEachCodePoint(s, [&](char32_t, bool ok) { valido = valido && ok; });
  return valido;
}

bool sistemaEmPortugues() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_PORTUGUESE; }

struct ApiCliente {
  int (*norva_cliente)();
};

std::string falhaAoCarregar(const std::string& caminho) {
  BibliotecaCarregada<ApiCliente> b(caminho, "PostgreSQL", "o cliente do PostgreSQL",
                                    [](Resolucao& r, ApiCliente& a) { r("norva_cliente", a.norva_cliente); });
  try {
    b.api();
    return "";
  } catch (const EDatabaseError& e) {
    return e.what();
  }
}

TEST(BibliotecaWine, UmaBibliotecaQueFaltaEDitaNaoEncontradaEmUtf8) {
  testing::TempDir pasta;
  const std::string caminho = (pasta.path() / "libpq.dll").string();
  const std::string m = falhaAoCarregar(caminho);
  EXPECT_TRUE(m.starts_with("Biblioteca cliente do PostgreSQL não encontrada: " + caminho + " (")) << m;
  EXPECT_TRUE(utf8Valido(m)) << m;
  if (sistemaEmPortugues()) {
    EXPECT_NE(m.find("M\u00f3dulo n\u00e3o encontrado"), std::string::npos) << m;
  }
}

TEST(BibliotecaWine, UmaBibliotecaPresenteSemUmaDasSuasDllsDizQueFaltaUmaDelas) {
  // The client's folder without the DLL it imports.
  testing::TempDir pasta;
  const auto caminho = pasta.path() / "libpq.dll";
  std::filesystem::copy_file(NORVA_DLL_CLIENTE, caminho);
  const std::string m = falhaAoCarregar(caminho.string());
  EXPECT_TRUE(m.starts_with("Biblioteca cliente do PostgreSQL " + caminho.string() + " encontrada em ")) << m;
  EXPECT_NE(m.find(", mas falta uma das DLLs de que ela precisa ("), std::string::npos) << m;
  EXPECT_EQ(m.find("não encontrada"), std::string::npos) << m;
  EXPECT_TRUE(utf8Valido(m)) << m;
  if (sistemaEmPortugues()) {
    EXPECT_NE(m.find("M\u00f3dulo n\u00e3o encontrado"), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace norva::db::drivers
