#include "base/IniFile.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace norva::base {
namespace {

using norva::testing::readFile;
using norva::testing::writeFile;

class IniFileTest : public norva::testing::TempHomeTest {
 protected:
  std::filesystem::path file() const { return home() / "Config.ini"; }
};

TEST_F(IniFileTest, ReadsWithTheProfileRules) {
  writeFile(file(),
            "; comentário\r\n"
            "[Outra]\r\nEmpresa=errada\r\n"
            "[ servico ]\r\n"
            "  EMPRESA  =  _01  \r\n"
            "Endereco=\"https://api.exemplo\"\r\n"
            "Token='abc'\r\n"
            "Aspas=\"x'\r\n"
            "Intervalo=\r\n"
            "Nome=Jo\xE3o\r\n"
            "[Servico]\r\nChave_Cliente=segunda seção não conta\r\n");
  IniFile ini(file());
  struct Case {
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"Empresa", "_01"},           {"endereco", "https://api.exemplo"},
      {"TOKEN", "abc"},             {"Aspas", "\"x'"},
      {"Intervalo", ""},            {"Nome", "João"},
      {"Chave_Cliente", ""},        {"Missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.readString("Servico", c.key), c.expected) << c.key;
  EXPECT_EQ(ini.readString("Nenhuma", "Empresa", "padrão"), "padrão");
}

TEST_F(IniFileTest, MissingFileReadsEmpty) {
  EXPECT_EQ(IniFile(home() / "nada.ini").readString("Servico", "Intervalo"), "");
}

TEST_F(IniFileTest, WriteReplacesTheLineInPlaceAndKeepsTheRest) {
  writeFile(file(), "[Servico]\r\nEmpresa=01\r\n  token = velho \r\nIntervalo=1000\r\n\r\n[Banco]\r\nx=1\r\n");
  IniFile(file()).writeString("Servico", "Token", "novo");
  EXPECT_EQ(readFile(file()),
            "[Servico]\r\nEmpresa=01\r\nToken=novo\r\nIntervalo=1000\r\n\r\n[Banco]\r\nx=1\r\n");
}

TEST_F(IniFileTest, WriteAddsKeyAfterTheSectionsLastEntry) {
  writeFile(file(), "[Servico]\r\nEmpresa=01\r\n\r\n[Banco]\r\nx=1");
  IniFile ini(file());
  ini.writeString("servico", "Data_Token", "15/12/2026 14:05:09");
  ini.writeString("Banco", "y", "2");
  EXPECT_EQ(readFile(file()),
            "[Servico]\r\nEmpresa=01\r\nData_Token=15/12/2026 14:05:09\r\n\r\n[Banco]\r\nx=1\r\ny=2\r\n");
}

TEST_F(IniFileTest, WriteCreatesFileAndSection) {
  IniFile ini(file());
  ini.writeString("Servico", "Token", "t");
  EXPECT_EQ(readFile(file()), "[Servico]\r\nToken=t\r\n");
  ini.writeString("Outra", "k", "v");
  EXPECT_EQ(readFile(file()), "[Servico]\r\nToken=t\r\n[Outra]\r\nk=v\r\n");
  EXPECT_EQ(ini.readString("Outra", "K"), "v");
}

TEST_F(IniFileTest, WritesInTheCodePage) {
  IniFile(file()).writeString("Servico", "Nome", "Ação");
  EXPECT_EQ(readFile(file()), "[Servico]\r\nNome=A\xE7\xE3o\r\n");
}

TEST_F(IniFileTest, OwnerOnlyWriteTightensPermissions) {
  writeFile(file(), "[Servico]\r\nToken=x\r\n");
  ::chmod(file().c_str(), 0644);
  IniFile(file(), IniFile::Access::OwnerOnly).writeString("Servico", "Token", "segredo");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, UnwritableLocationRaisesNamingTheFile) {
  // A plain file where the folder should be: no permission trick, so it fails for root too.
  writeFile(home() / "nao-e-pasta", "");
  try {
    IniFile(home() / "nao-e-pasta" / "Config.ini").writeString("Servico", "Token", "x");
    FAIL() << "write below a plain file succeeded";
  } catch (const IniError& e) {
    EXPECT_NE(std::string(e.what()).find("Config.ini"), std::string::npos);
  }
}

}  // namespace
}  // namespace norva::base
