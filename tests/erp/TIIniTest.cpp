/*
 * Tests how TI.ini is found and read, how its link-protection keys become a channel for one
 * database kind, and how banco maps to a driver kind. They also check how an unknown kind is
 * refused at connect and how the servidor value splits into host and port. File-based tests run in
 * the TempHomeTest fixture, which writes TI.ini and Config.ini under a temporary home folder. The
 * connect test drives TDM end to end and checks its log file and last error.
 */
#include "erp/TIIni.h"

#include "base/CodePage.h"
#include "erp/TDM.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace norva::erp {
namespace {

using norva::testing::writeFile;

// Each test gets its own home folder through TempHomeTest; home() returns it and writeFile writes
// files under it.
class TIIniTest : public norva::testing::TempHomeTest {};

TEST_F(TIIniTest, FoundInTheHomeFolderElseInItsParent) {
  // The service's home is a company folder inside the temporary folder.
  const auto empresa = home() / "empresa01";
  std::filesystem::create_directories(empresa);
  base::Runtime r = base::runtime();
  r.home = empresa;
  // The scope makes a copy of the runtime, with home moved to the company folder, the active one,
  // so localizaTIIni searches from there.
  base::RuntimeScope escopo(r);

  // With no TI.ini in either folder nothing is found. A file in the parent is then taken until one
  // appears in the company folder itself, which wins.
  EXPECT_FALSE(localizaTIIni());
  writeFile(home() / "TI.ini", "[Banco]\r\nbanco=oracle\r\n");
  ASSERT_EQ(localizaTIIni(), home() / "TI.ini");
  EXPECT_EQ(lerTIIni(*localizaTIIni()).banco, "oracle");
  // The quoted senha must come back as s;x, with its quotes dropped and its semicolon kept.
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

TEST_F(TIIniTest, TheLinksProtectionIsReadForItsKindAndRefusedOtherwise) {
  writeFile(home() / "TI.ini", "[Banco]\r\nbanco=postgres\r\nsslmode=Verify-Full\r\nsslrootcert=certs/ca.pem\r\n"
                               "channel_binding=REQUIRE\r\n");
  // sslmode and channel_binding are lowercased, and the relative sslrootcert is resolved against
  // the home folder; WireCrypt stays empty for PostgreSQL.
  const auto pg = canalDoTIIni(lerTIIni(home() / "TI.ini"), db::TipoBanco::PostgreSQL);
  EXPECT_EQ(pg.SSLMode, "verify-full");
  EXPECT_EQ(pg.SSLRootCert, (home() / "certs" / "ca.pem").string());  // from the home folder
  EXPECT_EQ(pg.ChannelBinding, "require");
  EXPECT_EQ(pg.WireCrypt, "");

  struct Caso {
    db::TipoBanco tipo;
    ConfiguracaoBanco c;
    std::string erro;  // "" when taken
  };
  const auto com = [](std::string banco, std::string sslmode, std::string raiz, std::string canal, std::string wire) {
    ConfiguracaoBanco c;
    c.banco = std::move(banco);
    c.sslmode = std::move(sslmode);
    c.sslrootcert = std::move(raiz);
    c.channel_binding = std::move(canal);
    c.wirecrypt = std::move(wire);
    return c;
  };
  using db::TipoBanco;
  // Each key is taken only for its own kind: sslmode and sslrootcert for PostgreSQL, wirecrypt for
  // Firebird. A value outside its list is refused with a message naming the allowed ones.
  const Caso casos[] = {
      {TipoBanco::PostgreSQL, com("postgres", "", "/ca.pem", "", ""), ""},
      {TipoBanco::PostgreSQL, com("postgres", "verify", "", "", ""),
       "TI.ini: sslmode 'verify' is not one of disable, allow, prefer, require, verify-ca, verify-full"},
      {TipoBanco::PostgreSQL, com("postgres", "", "", "sim", ""),
       "TI.ini: channel_binding 'sim' is not one of disable, prefer, require"},
      {TipoBanco::PostgreSQL, com("postgres", "require", "", "", "Required"),
       "TI.ini: wirecrypt applies to Firebird only, not to banco 'postgres'"},
      {TipoBanco::Firebird, com("firebird", "", "", "", "required"), ""},
      {TipoBanco::Firebird, com("firebird", "", "", "", "Sim"),
       "TI.ini: wirecrypt 'Sim' is not one of Required, Enabled, Disabled"},
      {TipoBanco::Firebird, com("firebird", "verify-full", "", "", ""),
       "TI.ini: sslmode applies to PostgreSQL only, not to banco 'firebird'"},
      {TipoBanco::Oracle, com("oracle", "", "/ca.pem", "", ""),
       "TI.ini: sslrootcert applies to PostgreSQL only, not to banco 'oracle'"},
      {TipoBanco::Oracle, com("oracle", "", "", "", "Enabled"),
       "TI.ini: wirecrypt applies to Firebird only, not to banco 'oracle'"},
  };
  // A case passes only if canalDoTIIni throws no ErroERP when erro is empty, or throws with
  // exactly that message.
  for (const Caso& c : casos) {
    std::string erro;
    try {
      canalDoTIIni(c.c, c.tipo);
    } catch (const ErroERP& e) {
      erro = e.what();
    }
    EXPECT_EQ(erro, c.erro) << c.c.banco << " " << c.c.sslmode << c.c.channel_binding << c.c.wirecrypt;
  }
  // wirecrypt is matched without regard to case and written back as Required.
  EXPECT_EQ(canalDoTIIni(com("firebird", "", "", "", "required"), TipoBanco::Firebird).WireCrypt, "Required");
}

TEST(RetornaDriverID, MapsTheDatabaseKindAndRefusesAnyOther) {
  struct Case {
    const char* banco;
    db::TipoBanco tipo;
  };
  // Names match without regard to case, and an empty banco maps to Firebird.
  const Case cases[] = {{"ORACLE", db::TipoBanco::Oracle},      {"oracle", db::TipoBanco::Oracle},
                        {"Postgres", db::TipoBanco::PostgreSQL}, {"POSTGRES", db::TipoBanco::PostgreSQL},
                        {"firebird", db::TipoBanco::Firebird},   {"FIREBIRD", db::TipoBanco::Firebird},
                        {"", db::TipoBanco::Firebird}};
  for (const auto& c : cases) EXPECT_EQ(RetornaDriverID(c.banco, "9.9"), c.tipo) << c.banco;
  // A leading space, the longer PostgreSQL name, the FB abbreviation and non-ASCII bytes are all
  // refused, with the message quoting banco exactly as given.
  for (const std::string banco : {"MSSQL", " ORACLE", "POSTGRESQL", "FB", "\xC3\x93RACLE"}) {
    try {
      RetornaDriverID(banco, "9.9");
      ADD_FAILURE() << banco << " was taken";
    } catch (const ErroERP& e) {
      EXPECT_EQ(std::string(e.what()), "TI.ini: banco '" + banco +
                                           "' is not a database kind of this service (FIREBIRD, ORACLE or POSTGRES)");
    }
  }
}

// A kind the service has no driver for used to become Firebird: Firebird's
// catalogue statements went to whatever server answered. It is refused
// before anything is tried, in the one log line of a failed connection.
TEST_F(TIIniTest, AnUnknownKindIsRefusedAtConnectNamingItAndNothingIsTried) {
  writeFile(home() / "Config.ini", "[Servico]\r\nEmpresa=01\r\n");
  // PostgreSQL is refused here as well, since only POSTGRES is a kind name.
  for (const char* banco : {"MSSQL", "PostgreSQL", "Firebird3"}) {
    // Removing Logs makes each kind's log start empty, so the file must hold only the one line for
    // this kind.
    std::filesystem::remove_all(home() / "Logs");
    writeFile(home() / "TI.ini", std::string("[Banco]\r\nbanco=") + banco +
                                     "\r\nservidor=127.0.0.1:1\r\nbase=erp\r\nusuario=u\r\nsenha=s\r\n");
    // The expected message quotes banco as lerTIIni returned it, not as written in the loop.
    const std::string lido = lerTIIni(home() / "TI.ini").banco;
    const std::string esperado = "Erro ao conectar o banco de dados: TI.ini: banco '" + lido +
                                 "' is not a database kind of this service (FIREBIRD, ORACLE or POSTGRES)";
    TDM dm;
    // The connect must fail and leave TIDatabase unconnected.
    EXPECT_FALSE(dm.ConectaBaseERP(3)) << banco;
    EXPECT_FALSE(dm.TIDatabase.Connected()) << banco;
    EXPECT_EQ(base::codePageToUtf8(norva::testing::readFile(home() / "Logs" / "Log_261215.log")),
              "14:05:09|" + esperado + "\r\n")
        << banco;
    // UltimoErro holds the message without the log's prefix, and a later ConectaParaConsulta
    // throws rather than using the failed link.
    EXPECT_EQ("Erro ao conectar o banco de dados: " + dm.UltimoErro(), esperado) << banco;
    EXPECT_THROW(dm.ConectaParaConsulta(), ErroERP) << banco;
  }
}

TEST(Servidor, SplitsHostAndPortWithDefaults) {
  EXPECT_EQ(separaServidor("srv:3051").host, "srv");
  EXPECT_EQ(separaServidor("srv:3051").porta, "3051");
  EXPECT_EQ(separaServidor("srv").porta, "");
  // Only the first colon splits, so everything after it, colons included, is the port.
  EXPECT_EQ(separaServidor("a:b:c").porta, "b:c");
  EXPECT_EQ(portaOuPadrao("3051", 5432), 3051);
  EXPECT_EQ(portaOuPadrao("", 5432), 5432);
  // A non-numeric port, or one too large to parse, gives the default instead of failing.
  EXPECT_EQ(portaOuPadrao("x1", 1521), 1521);
  EXPECT_EQ(portaOuPadrao("99999999999", 1521), 1521);
}

}  // namespace
}  // namespace norva::erp
