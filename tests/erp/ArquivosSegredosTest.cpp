// The three settings files that hold secrets (credenciais.ini, Config.ini,
// TI.ini) are held to one rule: a file that someone besides the service's
// account may read or change is refused before a value of it is used.
#include "erp/LogOperacao.h"
#include "erp/TDM.h"
#include "erp/TIIni.h"
#include "settings/ConfigServico.h"
#include "settings/ConfiguracaoProtegida.h"
#include "tests/support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace norva::erp {
namespace {

namespace fs = std::filesystem;
using norva::testing::mensagensDoLog;
using norva::testing::writeFile;
using ::testing::HasSubstr;

struct Arquivo {
  const char* nome;
  const char* corpo;
  // Reads it the way the service does.
  std::function<void(const fs::path&)> le;
};

const Arquivo kArquivos[] = {
    {"credenciais.ini", "[Credenciais]\nclient_secret=s3cr3t\n",
     [](const fs::path&) { settings::lerConfiguracaoProtegida(); }},
    {"Config.ini", "[Servico]\r\nIntervalo=1000\r\nToken=s3cr3t\r\n",
     [](const fs::path&) { settings::lerConfiguracaoServico(); }},
    {"TI.ini", "[Banco]\r\nbanco=firebird\r\nsenha=s3cr3t\r\n", [](const fs::path& p) { lerTIIni(p); }},
};

class ArquivosSegredosTest : public norva::testing::TempHomeTest {
 protected:
  ArquivosSegredosTest() {
    for (const char* v : {"CREDENTIALS_DIRECTORY", "NORVA_CLIENT_SECRET"}) ::unsetenv(v);
  }

  // The reason the reading of `a`, in `pasta`, was refused; "" when it was not.
  static std::string recusa(const Arquivo& a, const fs::path& pasta) {
    try {
      a.le(pasta / a.nome);
      return {};
    } catch (const settings::SettingsError& e) {
      return e.what();
    }
  }
};

TEST_F(ArquivosSegredosTest, EachFileIsRefusedWhenOthersMayReadOrChangeIt) {
  struct Modo {
    mode_t modo;
    bool aceito;
  };
  const Modo modos[] = {{0600, true}, {0400, true}, {0640, false}, {0620, false},
                        {0604, false}, {0602, false}, {0666, false}};
  for (const Arquivo& a : kArquivos) {
    const fs::path p = home() / a.nome;
    writeFile(p, a.corpo);
    for (const Modo& m : modos) {
      ASSERT_EQ(::chmod(p.c_str(), m.modo), 0);
      const std::string motivo = recusa(a, home());
      if (m.aceito) {
        EXPECT_EQ(motivo, "") << a.nome << " " << std::oct << m.modo;
      } else {
        EXPECT_THAT(motivo, HasSubstr(p.string() + ": holds secrets but group or others may access it"))
            << a.nome << " " << std::oct << m.modo;
        EXPECT_THAT(motivo, ::testing::Not(HasSubstr("s3cr3t")));
      }
    }
    fs::remove(p);
  }
}

// The case as it was met: the file writable by everyone, in a folder
// writable by everyone.
TEST_F(ArquivosSegredosTest, AFileEveryoneMayWriteInAFolderEveryoneMayWriteIsRefused) {
  const fs::path aberta = home() / "aberta";
  fs::create_directory(aberta);
  ASSERT_EQ(::chmod(aberta.c_str(), 0777), 0);
  base::Runtime r = base::runtime();
  r.home = aberta;
  base::RuntimeScope escopo(r);
  for (const Arquivo& a : kArquivos) {
    const fs::path p = aberta / a.nome;
    writeFile(p, a.corpo);
    ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
    EXPECT_THAT(recusa(a, aberta), HasSubstr(p.string() + ": holds secrets")) << a.nome;
  }
}

TEST_F(ArquivosSegredosTest, EachFileIsRefusedWhenAnotherAccountOwnsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
  for (const Arquivo& a : kArquivos) {
    const fs::path p = home() / a.nome;
    writeFile(p, a.corpo);
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    EXPECT_THAT(recusa(a, home()), HasSubstr(p.string() + ": holds secrets but belongs to another account (uid 65534)"))
        << a.nome;
    fs::remove(p);
  }
}

// A pass reads TI.ini at every connection: a refused one is one log line and
// no connection attempt (the password never leaves).
TEST_F(ArquivosSegredosTest, ARefusedTIIniIsTheConnectionsLoggedError) {
  writeFile(home() / "TI.ini", "[Banco]\r\nbanco=postgres\r\nservidor=127.0.0.1:1\r\nbase=erp\r\nsenha=s3cr3t\r\n");
  ASSERT_EQ(::chmod((home() / "TI.ini").c_str(), 0644), 0);
  TDM dm;
  EXPECT_FALSE(dm.ConectaBaseERP(7));
  EXPECT_THAT(mensagensDoLog(arquivoLogDoDia()),
              ::testing::ElementsAre("Erro ao conectar o banco de dados: " + (home() / "TI.ini").string() +
                                     ": holds secrets but group or others may access it; allow only its owner "
                                     "(chmod 600)"));
}

}  // namespace
}  // namespace norva::erp
