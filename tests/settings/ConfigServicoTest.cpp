/*
 * Checks the start-up settings read from the [Servico] section of Config.ini in a temporary home
 * folder. It covers how each key is parsed and how bad values are refused with a message naming
 * the key and the file. It also covers the writes of the token keys. Each test writes the file
 * through config() or writeFile, then calls the readers and writers directly.
 */
#include "settings/ConfigServico.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace norva::settings {
namespace {

using norva::testing::readFile;
using norva::testing::writeFile;

class ConfigServicoTest : public norva::testing::TempHomeTest {
 protected:
  // Each call replaces the whole file, with CRLF line ends under the [Servico] header, so bodies
  // are written with CRLF to match.
  void config(const std::string& corpo) { writeFile(home() / "Config.ini", "[Servico]\r\n" + corpo); }

  // The message of the SettingsError that reading the start-up settings raises.
  std::string erroAoLer() {
    try {
      lerConfiguracaoServico();
    } catch (const SettingsError& e) {
      return e.what();
    }
    // Returning a marker instead of failing lets callers compare messages even when nothing was
    // raised.
    return "no error";
  }
};

TEST_F(ConfigServicoTest, ReadsTheStartUpSettings) {
  // Blanks around Intervalo are trimmed and single quotes around Chave_Integracao are stripped.
  // Empresa 0_1_ becomes 01 because its underscores are dropped.
  config("Chave_Cliente=cli\r\nEmpresa=0_1_\r\nIntervalo= 300000 \r\nEndereco=https://api\r\nChave_Integracao='int'\r\n");
  const auto c = lerConfiguracaoServico();
  EXPECT_EQ(c.chaveCliente, "cli");
  EXPECT_EQ(c.empresa, "01");
  EXPECT_EQ(c.intervalo, 300000);
  EXPECT_EQ(c.endereco, "https://api");
  EXPECT_EQ(c.chaveIntegracao, "int");
}

TEST_F(ConfigServicoTest, IntervaloMustBeANonNegativeInt32) {
  struct Case {
    const char* valor;
    int expected;  // -1: refused
  };
  // Only decimal digits with an optional leading plus, from 0 up to 2147483647, are accepted. A
  // sign after the plus, a unit, hex, an inner blank, a fraction or one past the int32 limit are
  // refused.
  const Case cases[] = {{"0", 0},      {"+5", 5},     {"2147483647", 2147483647}, {"abc", -1},
                        {"", -1},      {"1.5", -1},   {"2147483648", -1},         {"-1", -1},
                        {"+-1", -1},   {"10ms", -1},  {"0x10", -1},               {"1 000", -1}};
  for (const auto& c : cases) {
    config(std::string("Empresa=01\r\nIntervalo=") + c.valor + "\r\n");
    if (c.expected >= 0) {
      EXPECT_EQ(lerConfiguracaoServico().intervalo, c.expected) << c.valor;
    } else {
      const std::string msg = erroAoLer();
      EXPECT_NE(msg.find("Intervalo"), std::string::npos) << c.valor << ": " << msg;
      EXPECT_NE(msg.find("Config.ini"), std::string::npos) << c.valor << ": " << msg;
    }
  }
}

// A missing file is reported once by its path, not as a missing key. A directory in its place is
// reported as unreadable.
TEST_F(ConfigServicoTest, AMissingOrUnreadableFileIsNamedAsSuch) {
  const std::string caminho = (home() / "Config.ini").string();
  std::string msg = erroAoLer();
  EXPECT_TRUE(msg.starts_with(caminho + ": the file is missing")) << msg;
  EXPECT_EQ(msg.find("Intervalo is missing"), std::string::npos) << msg;

  std::filesystem::create_directory(home() / "Config.ini");
  msg = erroAoLer();
  EXPECT_TRUE(msg.starts_with(caminho + ": cannot be read")) << msg;
}

// The byte order mark is skipped for reading but kept on rewrite. The new Token is appended in
// UTF-8 with the file's CRLF ends.
TEST_F(ConfigServicoTest, AFileWithAUtf8ByteOrderMarkIsReadAndKeepsItsEncoding) {
  writeFile(home() / "Config.ini",
            "\xEF\xBB\xBF[Servico]\r\nChave_Cliente=A\xC3\xA7\xC3\xA3o\r\nEmpresa=_01\r\nIntervalo=60000\r\n");
  const auto c = lerConfiguracaoServico();
  EXPECT_EQ(c.intervalo, 60000);
  EXPECT_EQ(c.empresa, "01");
  EXPECT_EQ(c.chaveCliente, "Ação");
  gravaToken("t\u00f4");
  EXPECT_EQ(readFile(home() / "Config.ini"),
            "\xEF\xBB\xBF[Servico]\r\nChave_Cliente=A\xC3\xA7\xC3\xA3o\r\nEmpresa=_01\r\nIntervalo=60000\r\n"
            "Token=t\xC3\xB4\r\n");
}

// Underscores are dropped and any other character outside ASCII letters and digits raises, Ç
// included. The empty code stays empty.
TEST_F(ConfigServicoTest, CompanyCodeIsLettersAndDigitsOnly) {
  EXPECT_EQ(codigoEmpresa("_01"), "01");
  EXPECT_EQ(codigoEmpresa("0_1_"), "01");
  EXPECT_EQ(codigoEmpresa(""), "");
  EXPECT_EQ(codigoEmpresa("Ab9"), "Ab9");
  for (const char* mau : {"01 x", "01;DROP TABLE NOTA", "0-1", "01'", "Ç1"}) {
    EXPECT_THROW(codigoEmpresa(mau), SettingsError) << mau;
  }
  config("Empresa=01 OR 1=1\r\nIntervalo=10\r\n");
  EXPECT_NE(erroAoLer().find("Empresa"), std::string::npos);
}

// Writing an existing key replaces its value in place, and new keys are appended in the order
// written. The file ends with mode 0600 although it started at 0644. Data_Token is stored as
// day/month/year hour:minute:second and reads back as the same DateTime.
TEST_F(ConfigServicoTest, TokenWritesKeepOtherKeysAndAreOwnerOnly) {
  config("Empresa=01\r\nIntervalo=1000\r\nChave_Integracao=velha\r\n");
  ::chmod((home() / "Config.ini").c_str(), 0644);
  gravaDataToken({2026, 12, 15, 14, 5, 9});
  gravaToken("tok");
  gravaChaveIntegracao("nova");
  EXPECT_EQ(readFile(home() / "Config.ini"),
            "[Servico]\r\nEmpresa=01\r\nIntervalo=1000\r\nChave_Integracao=nova\r\n"
            "Data_Token=15/12/2026 14:05:09\r\nToken=tok\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((home() / "Config.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(interpretaDataToken(lerDataToken()), (base::DateTime{2026, 12, 15, 14, 5, 9}));
  EXPECT_EQ(lerToken(), "tok");
}

// Text that does not parse as a date raises a SettingsError naming Data_Token.
TEST_F(ConfigServicoTest, UnreadableDataTokenNamesTheKey) {
  try {
    interpretaDataToken("ontem");
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("Data_Token"), std::string::npos);
  }
}

}  // namespace
}  // namespace norva::settings
