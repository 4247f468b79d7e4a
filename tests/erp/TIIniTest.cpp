#include "erp/TIIni.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace norva::erp {
namespace {

using norva::testing::writeFile;

class TIIniTest : public norva::testing::TempHomeTest {};

TEST_F(TIIniTest, FoundInTheHomeFolderElseInItsParent) {
  // The service's home is a company folder inside the temporary folder.
  const auto empresa = home() / "empresa01";
  std::filesystem::create_directories(empresa);
  base::Runtime r = base::runtime();
  r.home = empresa;
  base::RuntimeScope escopo(r);

  EXPECT_FALSE(localizaTIIni());
  writeFile(home() / "TI.ini", "[Banco]\r\nbanco=oracle\r\n");
  ASSERT_EQ(localizaTIIni(), home() / "TI.ini");
  EXPECT_EQ(lerTIIni(*localizaTIIni()).banco, "oracle");
  writeFile(empresa / "TI.ini", "[Banco]\r\nversao=2.5\r\nbanco=postgres\r\nservidor=srv:3051\r\nbase=erp\r\n"
                                "usuario=u\r\nsenha=\"s;x\"\r\n");
  ASSERT_EQ(localizaTIIni(), empresa / "TI.ini");
  const auto c = lerTIIni(*localizaTIIni());
  EXPECT_EQ(c.versao, "2.5");
  EXPECT_EQ(c.banco, "postgres");
  EXPECT_EQ(c.servidor, "srv:3051");
  EXPECT_EQ(c.base, "erp");
  EXPECT_EQ(c.usuario, "u");
  EXPECT_EQ(c.senha, "s;x");
}

TEST(RetornaDriverID, MapsTheDatabaseKind) {
  struct Case {
    const char* banco;
    const char* id;
  };
  const Case cases[] = {{"ORACLE", "Ora"},  {"oracle", "Ora"}, {"Postgres", "PG"}, {"POSTGRES", "PG"},
                        {"firebird", "FB"}, {"MSSQL", "FB"},   {"", "FB"},         {" ORACLE", "FB"}};
  for (const auto& c : cases) EXPECT_EQ(RetornaDriverID(c.banco, "9.9"), c.id) << c.banco;
}

TEST(Servidor, SplitsHostAndPortWithDefaults) {
  EXPECT_EQ(separaServidor("srv:3051").host, "srv");
  EXPECT_EQ(separaServidor("srv:3051").porta, "3051");
  EXPECT_EQ(separaServidor("srv").porta, "");
  EXPECT_EQ(separaServidor("a:b:c").porta, "b:c");
  EXPECT_EQ(portaOuPadrao("3051", 5432), 3051);
  EXPECT_EQ(portaOuPadrao("", 5432), 5432);
  EXPECT_EQ(portaOuPadrao("x1", 1521), 1521);
  EXPECT_EQ(portaOuPadrao("99999999999", 1521), 1521);
}

}  // namespace
}  // namespace norva::erp
