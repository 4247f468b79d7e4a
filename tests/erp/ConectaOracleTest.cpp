// ConectaBaseERP for Oracle, as far as it runs without the vendor's client.
#include "erp/TDM.h"

#include "base/CodePage.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norva::erp {
namespace {

using norva::testing::readFile;
using norva::testing::writeFile;

class ConectaOracleTest : public norva::testing::TempHomeTest {
 protected:
  // The password is written with blanks around it, to check that it is trimmed and never reaches
  // the log.
  void tiIni(const std::string& servidor, const std::string& base) {
    writeFile(home() / "TI.ini", "[Banco]\r\nbanco=oracle\r\nservidor=" + servidor + "\r\nbase=" + base +
                                     "\r\nusuario=erp\r\nsenha= s3nha \r\n");
    writeFile(home() / "Config.ini", "[Servico]\r\nEmpresa=01\r\n");
  }
  // The fixture's clock fixes the day file name and the 14:05:09 stamp.
  std::string log() const { return base::codePageToUtf8(readFile(home() / "Logs" / "Log_261215.log")); }
};

TEST_F(ConectaOracleTest, ConfiguresTheConnectionAndLogsTheMissingClient) {
  struct Case {
    const char* servidor;
    const char* base;
    const char* host;
    int porta;
    const char* database;
  };
  // The port falls back to 1521 when it is missing or not a number.
  const Case cases[] = {
      {"srv:1600", "ERP", "srv", 1600, "ERP"},
      {"srv", "ERP", "srv", 1521, "ERP"},
      {"srv:x", "ERP", "srv", 1521, "ERP"},
      {"srv", "outro: ERP2 ", "srv", 1521, "ERP2"},  // a colon in base: the text after it, trimmed
  };
  for (const auto& c : cases) {
    // Removing the logs makes each case's log start with its own lines, which the prefix check at
    // position 0 needs.
    std::filesystem::remove_all(home() / "Logs");
    tiIni(c.servidor, c.base);
    TDM dm;
    // The connection fails for lack of the client library, yet host, port, database and parameters
    // are already set when it does.
    EXPECT_FALSE(dm.ConectaBaseERP(5)) << c.servidor;
    EXPECT_EQ(dm.sProtocol, "Ora");
    EXPECT_EQ(dm.TIDatabase.HostName(), c.host) << c.servidor;
    EXPECT_EQ(dm.TIDatabase.Port(), c.porta) << c.servidor;
    EXPECT_EQ(dm.TIDatabase.Database(), c.database) << c.servidor;
    const auto& p = dm.TIDatabase.Params();
    EXPECT_NE(std::find(p.begin(), p.end(), "Port=" + std::to_string(c.porta)), p.end()) << c.servidor;
    EXPECT_EQ(p.back(), "AuthMode=NORMAL");
    EXPECT_NE(std::find(p.begin(), p.end(), "Password=s3nha"), p.end());  // trimmed
    const std::string l = log();
    EXPECT_EQ(l.find("14:05:09|Conectou com DB ciclo: 5\r\n14:05:09|Erro ao conectar o banco de dados: "), 0u) << l;
    EXPECT_NE(l.find("libclntsh"), std::string::npos) << l;  // the error names the missing library
    EXPECT_EQ(l.find("s3nha"), std::string::npos);
  }
}

// Without TI.ini the call returns false before any log is written, so no Logs folder exists, and
// the last error names the file.
TEST_F(ConectaOracleTest, WithoutTIIniNothingIsTriedOrLogged) {
  TDM dm;
  EXPECT_FALSE(dm.ConectaBaseERP(1));
  EXPECT_FALSE(std::filesystem::exists(home() / "Logs"));
  EXPECT_NE(dm.UltimoErro().find("TI.ini"), std::string::npos);
}

}  // namespace
}  // namespace norva::erp
