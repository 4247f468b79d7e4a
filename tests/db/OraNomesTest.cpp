// The Oracle client found under the versioned name alone, as Instant Client
// installs it (libclntsh.so.19.1 and no plain libclntsh.so): this process's
// loader sees only that one.
#include "tests/db/OraFixture.h"

namespace norva::db::drivers {
namespace {

class OraVersionadaTest : public ::testing::Test {
 protected:
  testes::ControleOci oci_{"libclntsh.so.19.1"};
};

TEST_F(OraVersionadaTest, ClienteSoComNomeVersionadoConecta) {
  auto c = conecta({"DriverID=Ora", "Server=db.exemplo", "Database=ERP", "User_name=norva", "Password=segredo"});
  ASSERT_TRUE(c);
  const auto r = oci_.registro();
  EXPECT_NE(std::find_if(r.begin(), r.end(), [](const std::string& l) { return l.starts_with("OCILogon2 norva"); }),
            r.end());
}

}  // namespace
}  // namespace norva::db::drivers
