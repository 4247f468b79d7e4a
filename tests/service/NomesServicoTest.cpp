/*
 * Checks how the service finds the systemd unit it runs in and which names it logs at start.
 * unidadeDoCgroup takes the text of a cgroup file and yields the unit from the unified "0::" line
 * or from a name=systemd line, or nothing for scopes, roots, bad names and empty input.
 * unidadeDoCgroupEm reads that text from a file. ServiceCreate receives the registered names, and
 * ServiceStart logs them on its third line, after the two key lines.
 */
#include "service/hospedeiro/NomesServico.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "service/hospedeiro/UnidadeDoCgroup.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norva::service {
namespace {

using norva::testing::mensagensDoLog;
using norva::testing::writeFile;

// Each case feeds the text of a cgroup file and expects the unit name, or nothing when the process
// is not in a service.
TEST(CgroupUnit, TheUnitIsTheServiceGroupTheProcessLivesIn) {
  struct Caso {
    const char* descricao;
    const char* cgroup;
    std::optional<std::string> unidade;
  };
  // In the hybrid case the unified "0::" line wins over the name=systemd line before it; a leading
  // underscore is dropped from an escaped group name.
  const Caso casos[] = {
      {"template instance", "0::/system.slice/system-norva\\x2dintegra.slice/norva-integra@empresa01.service\n",
       "norva-integra@empresa01.service"},
      {"plain service", "0::/system.slice/norva-integra.service\n", "norva-integra.service"},
      {"user service", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/norva-integra@b.service\n",
       "norva-integra@b.service"},
      {"legacy hierarchy", "12:pids:/system.slice/x.service\n1:name=systemd:/system.slice/norva-integra@c.service\n",
       "norva-integra@c.service"},
      {"hybrid: the unified line", "1:name=systemd:/system.slice/a.service\n0::/system.slice/norva-integra@d.service\n",
       "norva-integra@d.service"},
      {"escaped group name", "0::/system.slice/_cpu.service\n", "cpu.service"},
      {"no final line end", "0::/system.slice/norva-integra@e.service", "norva-integra@e.service"},
      {"login session", "0::/user.slice/user-1000.slice/session-3.scope\n", std::nullopt},
      {"the user manager itself", "0::/user.slice/user-1000.slice/user@1000.service/init.scope\n", std::nullopt},
      {"container root", "0::/\n", std::nullopt},
      {"only other controllers", "4:memory:/system.slice/a.service\n", std::nullopt},
      {"a character systemd never writes", "0::/system.slice/norva integra.service\n", std::nullopt},
      {"bare suffix", "0::/system.slice/.service\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // The function parses text only, so no file system is involved.
  for (const auto& c : casos) EXPECT_EQ(unidadeDoCgroup(c.cgroup), c.unidade) << c.descricao;
}

TEST(CgroupUnit, ReadsTheGivenFileAndNothingWhenItIsMissing) {
  norva::testing::TempDir dir;
  writeFile(dir.path() / "cgroup", "0::/system.slice/norva-integra@empresa01.service\n");
  EXPECT_EQ(unidadeDoCgroupEm(dir.path() / "cgroup"), "norva-integra@empresa01.service");
  // A missing file gives nothing instead of an error.
  EXPECT_EQ(unidadeDoCgroupEm(dir.path() / "missing"), std::nullopt);
}

class ServiceNamesTest : public norva::testing::TempHomeTest {};

TEST_F(ServiceNamesTest, TheStartUpLinesEndWithTheNamesTheServiceGoesBy) {
  struct Caso {
    const char* descricao;
    std::optional<NomesServico> registrados;
    const char* linha;
  };
  const Caso casos[] = {
      {"under systemd", NomesServico{"norva-integra@empresa01.service", kNomeExibicaoPadrao},
       "Servico: norva-integra@empresa01.service (NORVAIntegraContabil)"},
      {"registered elsewhere", NomesServico{"NorvaEmpresa02", "NORVA Empresa 02"}, "Servico: NorvaEmpresa02 (NORVA Empresa 02)"},
      {"not registered", std::nullopt, "Servico: NorvaIntegraCont (NORVAIntegraContabil)"},
  };
  // Keys and interval are enough for ServiceStart to succeed; the file uses CRLF line ends.
  writeFile(home() / "Config.ini", "[Servico]\r\nChave_Cliente=C-0001\r\nEmpresa=01\r\nIntervalo=1000\r\n");
  for (const auto& c : casos) {
    // Each case starts without Logs, so the first lines read back are those of this case's start.
    std::filesystem::remove_all(home() / "Logs");
    TNorvaIntegraCont servico;
    // The registered names, or none, are handed over before the start, which logs them.
    servico.ServiceCreate(c.registrados);
    bool started = false;
    servico.ServiceStart(started);
    ASSERT_TRUE(started);
    // The start log's first two lines are the key lines; the third names the service, with the
    // display name in parentheses.
    const auto linhas = mensagensDoLog(home() / "Logs" / "Log_261215.log");
    ASSERT_GE(linhas.size(), 3u) << c.descricao;
    EXPECT_TRUE(linhas[0].starts_with("Chave_Cliente: ")) << c.descricao;
    EXPECT_TRUE(linhas[1].starts_with("Chave_Integracao: ")) << c.descricao;
    EXPECT_EQ(linhas[2], c.linha) << c.descricao;
  }
}

}  // namespace
}  // namespace norva::service
