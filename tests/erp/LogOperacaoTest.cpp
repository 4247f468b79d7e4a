#include "erp/LogOperacao.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <string>

namespace norva::erp {
namespace {

using norva::testing::readFile;

class LogOperacaoTest : public norva::testing::TempHomeTest {};

TEST_F(LogOperacaoTest, WritesTimeBarAndMessageToTheDayFile) {
  GeraLog("Conectou com DB ciclo: 1");
  GeraLog("a\r\nb");
  GeraLog("");
  GeraLog("Exceção");
  EXPECT_EQ(readFile(home() / "Logs" / "Log_261215.log"),
            "14:05:09|Conectou com DB ciclo: 1\r\n"
            "14:05:09|a  b\r\n"
            "14:05:09|\r\n"
            "14:05:09|Exce\xE7\xE3o\r\n");
}

// A platform's answer quoted in the log must not forge lines or drive the
// terminal of someone following the log: every control character (C0, DEL,
// C1) and the Unicode line and paragraph separators become blanks, as line
// breaks do.
TEST_F(LogOperacaoTest, ControlCharactersBecomeBlanks) {
  struct Caso {
    const char* nome;
    std::string mensagem;
    std::string linha;
  };
  const Caso casos[] = {
      {"an escape sequence", "erro: \x1b[2K\x1b[1A14:05:09|forjada", "erro:  [2K [1A14:05:09|forjada"},
      {"a bell, a NUL, a tab, DEL", std::string("a\ab\0c\td\x7f" "e", 9), "a b c d e"},
      {"C1 controls", "a\u0085b\u009bc\u0081d", "a b c d"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a b c"},
      {"accents and the code page's own stay", "A\u00e7\u00e3o \u20ac \u2013 \u203a", "A\xE7\xE3o \x80 \x96 \x9B"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove_all(home() / "Logs");
    GeraLog(c.mensagem);
    EXPECT_EQ(readFile(home() / "Logs" / "Log_261215.log"), "14:05:09|" + c.linha + "\r\n");
  }
}

TEST_F(LogOperacaoTest, FirstLineAfterMidnightGoesToTheNewDay) {
  clock().set({2026, 12, 31, 23, 59, 59});
  GeraLog("velho");
  clock().set({2027, 1, 1, 0, 0, 0});
  GeraLog("novo");
  EXPECT_EQ(readFile(home() / "Logs" / "Log_261231.log"), "23:59:59|velho\r\n");
  EXPECT_EQ(readFile(home() / "Logs" / "Log_270101.log"), "00:00:00|novo\r\n");
}

TEST_F(LogOperacaoTest, CreatesMissingFoldersAndNeverRaises) {
  std::filesystem::path fundo = home() / "a" / "b";
  base::Runtime r;
  r.home = fundo;
  r.clock = base::runtime().clock;
  {
    base::RuntimeScope escopo(r);
    GeraLog("x");
  }
  EXPECT_EQ(readFile(fundo / "Logs" / "Log_261215.log"), "14:05:09|x\r\n");

  // A file where the folder should be: the line is lost, silently.
  norva::testing::writeFile(home() / "c", "");
  r.home = home() / "c";
  base::RuntimeScope escopo(r);
  EXPECT_NO_THROW(GeraLog("perdida"));
}

// An administrator's check, once or requeue writes to the day's log while
// the service ticks: each line lands whole, none over another. Each thread
// opens the file for its own lines, as another process does.
TEST_F(LogOperacaoTest, WritersAtTheSameTimeLoseNoLine) {
  constexpr int kEscritores = 8;
  constexpr int kLinhas = 500;
  std::vector<std::thread> escritores;
  for (int e = 0; e < kEscritores; ++e) {
    escritores.emplace_back([e] {
      for (int i = 0; i < kLinhas; ++i) GeraLog("escritor " + std::to_string(e) + " linha " + std::to_string(i));
    });
  }
  for (auto& t : escritores) t.join();
  std::set<std::string> esperadas;
  for (int e = 0; e < kEscritores; ++e) {
    for (int i = 0; i < kLinhas; ++i) esperadas.insert("escritor " + std::to_string(e) + " linha " + std::to_string(i));
  }
  const std::vector<std::string> lidas = norva::testing::mensagensDoLog(home() / "Logs" / "Log_261215.log");
  EXPECT_EQ(std::set<std::string>(lidas.begin(), lidas.end()), esperadas);
  EXPECT_EQ(lidas.size(), esperadas.size());
}

#ifndef _WIN32
// The unit runs the service with UMask=0077, and monitoring reads the logs
// through the service's group: the folder and the day's file get the modes the
// group needs whatever the umask, while a mode the administrator gave an
// existing file or folder is left as it is.
TEST_F(LogOperacaoTest, TheFolderAndTheDayFileAreTheGroupsToReadWhateverTheUmask) {
  struct Caso {
    const char* nome;
    mode_t umask;
    int pastaAntes;    // -1: no Logs/ yet
    int arquivoAntes;  // -1: no day file yet
    mode_t pasta, arquivo;
  };
  const Caso casos[] = {
      {"the unit's umask", 0077, -1, -1, 0750, 0640},
      {"no umask at all", 0, -1, -1, 0750, 0640},
      {"a folder and a file the administrator closed", 0077, 0700, 0600, 0700, 0600},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove_all(home() / "Logs");
    if (c.pastaAntes >= 0) {
      std::filesystem::create_directory(home() / "Logs");
      ::chmod((home() / "Logs").c_str(), static_cast<mode_t>(c.pastaAntes));
    }
    if (c.arquivoAntes >= 0) {
      norva::testing::writeFile(home() / "Logs" / "Log_261215.log", "");
      ::chmod((home() / "Logs" / "Log_261215.log").c_str(), static_cast<mode_t>(c.arquivoAntes));
    }
    const mode_t antes = ::umask(c.umask);
    GeraLog("linha");
    ::umask(antes);
    struct stat st {};
    ASSERT_EQ(::stat((home() / "Logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.pasta);
    ASSERT_EQ(::stat((home() / "Logs" / "Log_261215.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.arquivo);
    EXPECT_EQ(readFile(home() / "Logs" / "Log_261215.log"), "14:05:09|linha\r\n");
  }
}
#endif

// A log that cannot be written says so once on stderr (the journal, under
// systemd) when it starts failing, and once when it is written again; the
// lines it lost in between are not repeated there, and neither is any
// message.
TEST_F(LogOperacaoTest, ALogThatCannotBeWrittenSaysSoOnStderrOnceAndAgainWhenItRecovers) {
  GeraLog("antes");  // whatever an earlier test left, the log works now
  EXPECT_EQ(falhaDoLog(), "");
  const auto arquivo = home() / "Logs" / "Log_261215.log";
  std::filesystem::remove(arquivo);
  std::filesystem::create_directory(arquivo);  // a folder where the day's file goes

  ::testing::internal::CaptureStderr();
  GeraLog("um SEGREDO-0123456789");
  GeraLog("dois");
  const std::string falha = falhaDoLog();
  GeraLog("tres");
  std::filesystem::remove(arquivo);
  GeraLog("quatro");
  GeraLog("cinco");
  const std::string erros = ::testing::internal::GetCapturedStderr();

#ifdef _WIN32
  constexpr int kPasta = EACCES;  // the CRT's word for a folder opened as a file
#else
  constexpr int kPasta = EISDIR;
#endif
  EXPECT_EQ(falha, "cannot write the operation log " + arquivo.string() + ": " + std::strerror(kPasta));
  EXPECT_EQ(erros, "norva-integra: " + falha + "\n" + "norva-integra: the operation log " + arquivo.string() +
                       " is written again\n");
  EXPECT_EQ(falhaDoLog(), "");
  EXPECT_EQ(readFile(arquivo), "14:05:09|quatro\r\n14:05:09|cinco\r\n");
}

}  // namespace
}  // namespace norva::erp
