/*
 * Checks that lerConfiguracaoProtegida reads credentials from credenciais.ini in the temporary
 * home, refuses that file when its mode grants group or other access, and lets a value from the
 * CREDENTIALS_DIRECTORY folder beat the environment, which beats the file. The fixture clears
 * every variable involved, so each test sees only what it sets itself.
 */
#include "settings/ConfiguracaoProtegida.h"

#include "settings/ConfigServico.h"
#include "tests/support/TempHome.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace norva::settings {
namespace {

using norva::testing::writeFile;

class ConfiguracaoProtegidaTest : public norva::testing::TempHomeTest {
 protected:
  ConfiguracaoProtegidaTest() {
    // Cleared so a value from the shell or an earlier test cannot override what a test writes.
    for (const char* v : {"CREDENTIALS_DIRECTORY", "NORVA_TOKEN_ENDPOINT", "NORVA_CLIENT_ID",
                          "NORVA_CLIENT_SECRET", "NORVA_AUDIENCE", "NORVA_EPW_KEY", "NORVA_CA_BUNDLE", "NORVA_PAINEL_TOKEN"}) {
      ::unsetenv(v);
    }
  }
  // Each call overwrites the same file and then sets its mode.
  void arquivo(const std::string& corpo, mode_t modo) {
    const auto p = home() / "credenciais.ini";
    writeFile(p, "[Credenciais]\n" + corpo);
    ::chmod(p.c_str(), modo);
  }
};

TEST_F(ConfiguracaoProtegidaTest, ReadsTheOwnerOnlyFile) {
  arquivo("token_endpoint=https://idp/token\nclient_id=abc\nclient_secret=s3cr3t\naudience=aud\n", 0600);
  const auto c = lerConfiguracaoProtegida();
  EXPECT_EQ(c.tokenEndpoint, "https://idp/token");
  EXPECT_EQ(c.clientSecret, "s3cr3t");
  EXPECT_TRUE(c.faltandoParaToken().empty());
  EXPECT_EQ(c.epwKey, "");
}

TEST_F(ConfiguracaoProtegidaTest, RefusesAFileOthersMayRead) {
  for (mode_t modo : {0640, 0604, 0660}) {
    arquivo("client_secret=s3cr3t\n", modo);
    try {
      lerConfiguracaoProtegida();
      FAIL() << std::oct << modo;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find("credenciais.ini"), std::string::npos);
      // The message names the file but must never quote the secret it holds.
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos);
    }
  }
}

// Traced: client_id is only in the file, client_secret in file and environment, audience in all
// three, token_endpoint nowhere, so it is the one name faltandoParaToken lists.
TEST_F(ConfiguracaoProtegidaTest, CredentialsFolderThenEnvironmentThenFile) {
  arquivo("client_id=do-arquivo\nclient_secret=do-arquivo\naudience=do-arquivo\n", 0600);
  ::setenv("NORVA_CLIENT_SECRET", "do-ambiente", 1);
  ::setenv("NORVA_AUDIENCE", "do-ambiente", 1);
  norva::testing::TempDir pasta;
  // The trailing newline is written on purpose; the expected value shows it is stripped.
  writeFile(pasta.path() / "audience", "da-pasta\n");
  ::setenv("CREDENTIALS_DIRECTORY", pasta.path().c_str(), 1);
  const auto c = lerConfiguracaoProtegida();
  EXPECT_EQ(c.clientId, "do-arquivo");
  EXPECT_EQ(c.clientSecret, "do-ambiente");
  EXPECT_EQ(c.audience, "da-pasta");
  EXPECT_EQ(c.faltandoParaToken(), std::vector<std::string>{"token_endpoint"});
}

TEST_F(ConfiguracaoProtegidaTest, TheStatusPageTokenIsAProtectedSettingLikeTheOthers) {
  // With no file at all the read succeeds and yields an empty token.
  EXPECT_EQ(lerConfiguracaoProtegida().painelToken, "");
  arquivo("painel_token=do-arquivo\n", 0600);
  EXPECT_EQ(lerConfiguracaoProtegida().painelToken, "do-arquivo");
  norva::testing::TempDir pasta;
  writeFile(pasta.path() / "painel_token", "da-pasta\n");
  ::setenv("CREDENTIALS_DIRECTORY", pasta.path().c_str(), 1);
  EXPECT_EQ(lerConfiguracaoProtegida().painelToken, "da-pasta");
}

}  // namespace
}  // namespace norva::settings
