#include "service/comandos/LinhaComando.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sstream>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace norva::service {
namespace {

using norva::testing::TempDir;
using norva::testing::writeFile;

struct Saida {
  int status;
  std::string out;
  std::string err;
};

Saida executa(const std::vector<std::string>& args, const std::string& entrada = {}) {
  std::istringstream in(entrada);
  std::ostringstream out;
  std::ostringstream err;
  const int status = executaLinhaComando(args, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(LinhaComando, TranslateReadsStdinAndWritesTheStatementAsSent) {
  const auto s = executa({"translate", "--kind", "PG"}, "SELECT CURRENT_DATE FROM X\nWHERE A = 'CURRENT_DATE'");
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("\r\nWHERE A = 'CURRENT_DATE'\r\n"), std::string::npos) << s.out;
  EXPECT_EQ(s.out.substr(s.out.size() - 2), "\r\n");
}

#ifndef _WIN32
// check tells at once what would stop the service's start: a Config.ini
// that others may read holds the token for them.
TEST(LinhaComando, CheckRefusesAConfigIniOthersMayRead) {
  TempDir home;
  writeFile(home.path() / "Config.ini", "[Servico]\r\nEmpresa=01\r\nToken=t\r\n");
  writeFile(home.path() / "TI.ini", "[Banco]\r\nbanco=MSSQL\r\n");
  std::filesystem::permissions(home.path() / "Config.ini", std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const auto s = executa({"check", "--home", home.path().string()});
  EXPECT_EQ(s.status, 1) << s.err;
  EXPECT_EQ(s.err, "norva-integra: check: " + (home.path() / "Config.ini").string() +
                       ": holds secrets but group or others may access it; allow only its owner (chmod 600)\n");
}
#endif

TEST(LinhaComando, UsageErrorsAndHelp) {
  // Homes for the check command's own errors.
  TempDir semConfig;
  TempDir semTIIni;
  writeFile(semTIIni.path() / "Config.ini", "[Servico]\r\nEmpresa=01\r\n");
  TempDir empresaRuim;
  writeFile(empresaRuim.path() / "Config.ini", "[Servico]\r\nEmpresa=01;DROP\r\n");
  TempDir tipoDesconhecido;
  writeFile(tipoDesconhecido.path() / "Config.ini", "[Servico]\r\nEmpresa=01\r\n");
  writeFile(tipoDesconhecido.path() / "TI.ini", "[Banco]\r\nbanco=MSSQL\r\nservidor=127.0.0.1:1\r\nbase=erp\r\n");
  // The folder as the program shows it (a drive and backslashes on Windows).
  const std::string inexistente = std::filesystem::absolute("/nonexistent/norva").string() + " does not exist";
#ifdef _WIN32
  const char* const longoDemais = " does not exist";  // Windows names no length limit of its own
#else
  const char* const longoDemais = "File name too long";
#endif
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* texto;  // expected in stdout (status 0) or stderr
    std::string entrada = {};
  };
  const Case cases[] = {
      {{}, 64, "no command given"},
      {{"help"}, 0, "usage: norva-integra"},
      {{"run", "--help"}, 0, "usage: norva-integra"},
      {{"frobnicate"}, 64, "unknown command 'frobnicate'"},
      {{"run", "--bogus"}, 64, "unknown option --bogus"},
      {{"check", "--bogus"}, 64, "check: unknown option --bogus"},
      {{"run", "--start-wait", "soon"}, 64, "--start-wait needs a number"},
      {{"run", "--home"}, 64, "--home needs a value"},
      {{"check", "--home", ""}, 64, "--home needs a folder"},
      {{"check", "--home", "/nonexistent/norva"}, 66, inexistente.c_str()},
      // A path the system refuses to look at is reported, not thrown.
      {{"check", "--home", "/" + std::string(5000, 'x')}, 66, longoDemais},
      {{"check", "--home", semConfig.path().string()}, 1, "check: "},
      {{"check", "--home", semTIIni.path().string()}, 1, "check: TI.ini not found in "},
      {{"check", "--home", empresaRuim.path().string()}, 1, "check: "},
      {{"check", "--home", tipoDesconhecido.path().string()}, 1,
       "check: cannot connect: TI.ini: banco 'MSSQL' is not a database kind of this service"},
      {{"names", "--json"}, 64, "names: unexpected argument --json"},
      {{"translate"}, 1, "translate: --kind is required"},
      {{"translate", "--kind", "MSSQL"}, 1, "translate: --kind must be FB, Ora or PG"},
      {{"translate", "--kind", "PG"}, 2, "translate: ", "SELECT HORA[A,talvez] FROM X"},
  };
  for (const auto& c : cases) {
    const auto s = executa(c.args, c.entrada);
    EXPECT_EQ(s.status, c.status) << c.texto << ": " << s.err;
    EXPECT_NE((c.status == 0 ? s.out : s.err).find(c.texto), std::string::npos) << c.texto << ": " << s.out << s.err;
    // Every message of the program's own begins with its name.
    if (c.status != 0) {
      EXPECT_EQ(s.err.rfind("norva-integra: ", 0), 0u) << c.texto << ": " << s.err;
    }
  }
}

TEST(LinhaComando, HomeWithATrailingSeparatorOrDotFindsTIIniOneFolderUp) {
  // An ERP installation: TI.ini in its folder, the service's home one below.
  TempDir erp;
  const auto empresa = erp.path() / "empresa01";
  std::filesystem::create_directories(empresa);
  writeFile(empresa / "Config.ini", "[Servico]\r\nEmpresa=01\r\n");
  // A password that cannot be decoded: the check reports and stops before any
  // connection is attempted.
  writeFile(erp.path() / "TI.ini", "[Banco]\r\nbanco=firebird\r\nbase=erp.fdb\r\nsenha=epw:***\r\n");
  const std::string e = empresa.string();
  for (const std::string& home : {e, e + "/", e + "/.", e + "/./", e + "//", e + "/../empresa01/"}) {
    const auto s = executa({"check", "--home", home});
    EXPECT_EQ(s.status, 1) << home;
    EXPECT_NE(s.out.find("home folder:  " + e + "\n"), std::string::npos) << home << ": " << s.out << s.err;
    EXPECT_NE(s.out.find("TI.ini:       " + (erp.path() / "TI.ini").string() + "\n"), std::string::npos)
        << home << ": " << s.out << s.err;
    EXPECT_NE(s.err.find("cannot connect: TI.ini: the senha in the epw: form is not valid Base64"), std::string::npos)
        << home << ": " << s.err;
  }
}


#ifndef _WIN32
// Root's command on a company's folder would leave Logs/ and the day's log
// root's, and the service, running as the folder's owner, could write neither
// for the rest of the day. Root is sent to the owner's account instead, before
// anything is read or written; what only reads (health, version) still runs.
TEST(LinhaComando, RootOnAFolderOfAnotherUserIsSentToThatUserAndWritesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand a folder to another user";
  const passwd* dono = ::getpwnam("nobody");
  if (dono == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  TempDir pasta;
  const auto home = pasta.path() / "01";
  std::filesystem::create_directory(home);
  writeFile(home / "Config.ini", "[Servico]\r\nEmpresa=01\r\nIntervalo=5000\r\n");
  writeFile(home / "TI.ini", "[Banco]\r\nbanco=POSTGRES\r\nservidor=127.0.0.1:1\r\nbase=erp\r\n");
  for (const auto& f : {home, home / "Config.ini", home / "TI.ini"}) {
    ASSERT_EQ(::chown(f.c_str(), dono->pw_uid, dono->pw_gid), 0) << f;
  }
  const std::string h = home.string();
  const std::vector<std::vector<std::string>> comandos = {
      {"check", "--home", h},
      {"status", "--home", h},
      {"status", "--json", "--home", h},
      {"history", "K1", "--home", h},
      {"once", "--home", h},
      {"once", "--dry-run", "--home", h},
      {"requeue", "--receber", "7", "--yes", "--home", h},
      {"run", "--home", h, "--start-wait", "0"},
  };
  for (const auto& args : comandos) {
    SCOPED_TRACE(args[0]);
    const auto s = executa(args);
    EXPECT_EQ(s.status, 77) << s.out << s.err;
    std::string linha = "runuser -u nobody -- norva-integra";
    for (const auto& a : args) linha += " " + a;
    EXPECT_EQ(s.err, "norva-integra: " + h + " belongs to nobody, and files root makes there would stop its "
                     "service from writing them; run the command as that user: " + linha + "\n");
    EXPECT_EQ(s.out, "");
    EXPECT_FALSE(std::filesystem::exists(home / "Logs")) << "root made Logs/ in the company's folder";
    EXPECT_FALSE(std::filesystem::exists(home / "norva_integra.lock"));
  }
  // What only reads goes on.
  EXPECT_EQ(executa({"health", "--home", h}).status, 3);
  EXPECT_EQ(executa({"version", "--home", h}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(home / "Logs"));

  // A folder root owns is root's to work on.
  ASSERT_EQ(::chown(h.c_str(), 0, 0), 0);
  EXPECT_NE(executa({"check", "--home", h}).status, 77);
}
#endif

}  // namespace
}  // namespace norva::service
