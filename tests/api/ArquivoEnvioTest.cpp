// The file of one upload: its bytes, its name, and that it lives only as
// long as its upload (on Windows too, where an open file cannot be deleted).
// The cases that plant links or set modes are POSIX-only.
#include "api/ArquivoEnvio.h"

#include "api/Erros.h"
#include "base/CodePage.h"
#include "tests/support/TempHome.h"

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace norva::testing {
namespace {

TEST(ArquivoEnvioTest, LinesEndInCrLf) {
  struct Case {
    const char* name;
    std::string xml;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"one line without end", "<a/>", "<a/>\r\n"},
      {"LF", "<a>\n<b/>\n</a>", "<a>\r\n<b/>\r\n</a>\r\n"},
      {"CR", "<a>\r<b/>\r", "<a>\r\n<b/>\r\n"},
      {"CR LF kept single", "<a>\r\n\r\n</a>\r\n", "<a>\r\n\r\n</a>\r\n"},
      {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(api::conteudoArquivoEnvio(c.xml), c.bytes) << c.name;
}

// The bytes are what the document says it is: the code page where it
// declares an 8-bit encoding, or where the code page's bytes are the UTF-8 a
// database of character set NONE kept; UTF-8 wherever else it declares UTF-8
// or nothing.
TEST(ArquivoEnvioTest, TheBytesAreInTheEncodingTheDocumentDeclares) {
  const std::string utf8 = R"(<?xml version="1.0" encoding="UTF-8"?>)";
  const std::string latin1 = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";
  const std::string cp1252 = R"(<?xml version="1.0" encoding="windows-1252"?>)";
  const std::string bom = "\xEF\xBB\xBF";
  // UTF-8 bytes read one byte per character in the code page, as a NONE
  // database gives them.
  auto pelaPagina = [](const std::string& bytes) { return base::codePageToUtf8(bytes); };
  struct Case {
    const char* name;
    std::string xml;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"ASCII alone", utf8 + "<a>x</a>", utf8 + "<a>x</a>\r\n"},
      {"UTF-8 declared, accents", utf8 + "<a>S\u00e3o Jo\u00e3o</a>", utf8 + "<a>S\xC3\xA3o Jo\xC3\xA3o</a>\r\n"},
      {"no declaration, accents and beyond", "\u00e7\u20ac\u4e2d", "\xC3\xA7\xE2\x82\xAC\xE4\xB8\xAD\r\n"},
      {"UTF-8 declared, one character beyond the code page", utf8 + "<a>10 k\u03a9</a>",
       utf8 + "<a>10 k\xCE\xA9</a>\r\n"},
      {"lower case, single quotes, blanks", "<?xml version='1.0' encoding = 'utf-8' ?><a>\u00e9</a>",
       "<?xml version='1.0' encoding = 'utf-8' ?><a>\xC3\xA9</a>\r\n"},
      {"UTF-8 kept by a NONE database", pelaPagina(utf8 + "<a>S\xC3\xA3o</a>"), utf8 + "<a>S\xC3\xA3o</a>\r\n"},
      {"UTF-8 and its BOM kept by a NONE database", pelaPagina(bom + utf8 + "<a>\xC3\xA9</a>"),
       bom + utf8 + "<a>\xC3\xA9</a>\r\n"},
      {"BOM, UTF-8 declared", "\ufeff" + utf8 + "<a>\u00e9</a>", bom + utf8 + "<a>\xC3\xA9</a>\r\n"},
      {"BOM alone before ASCII", "\ufeff<a/>", bom + "<a/>\r\n"},
      {"ISO-8859-1 declared", latin1 + "<a>S\u00e3o</a>", latin1 + "<a>S\xE3o</a>\r\n"},
      {"windows-1252 declared, and beyond it", cp1252 + "<a>\u20ac\u4e2d</a>", cp1252 + "<a>\x80?</a>\r\n"},
      {"BOM before an 8-bit declaration is left out", "\ufeff<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>\r\n"},
      {"a declaration without encoding", "<?xml version=\"1.0\"?><a>\u00e9</a>",
       "<?xml version=\"1.0\"?><a>\xC3\xA9</a>\r\n"},
      {"encoding named only in the content", "<a>encoding=\"ISO-8859-1\" \u00e9</a>",
       "<a>encoding=\"ISO-8859-1\" \xC3\xA9</a>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(api::conteudoArquivoEnvio(c.xml), c.bytes) << c.name;
}

TEST(ArquivoEnvioTest, FileNamesNeverLeaveTheHomeFolder) {
  EXPECT_EQ(api::nomeBaseArquivo("12/1"), "12_1");
  EXPECT_EQ(api::nomeBaseArquivo("..\\../x"), ".._.._x");
  EXPECT_EQ(api::nomeBaseArquivo("3526"), "3526");
}

class ArquivoEnvioHomeTest : public TempHomeTest {};

TEST_F(ArquivoEnvioHomeTest, TheFileLivesOnlyAsLongAsTheObject) {
  {
    const api::ArquivoEnvio a("<x>\n</x>", "a/b");
    EXPECT_EQ(a.nome(), "a_b.xml");
    EXPECT_EQ(a.caminho(), home() / "a_b.xml");
    EXPECT_EQ(readFile(home() / "a_b.xml"), "<x>\r\n</x>\r\n");
    EXPECT_EQ(a.le(), "<x>\r\n</x>\r\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home() / "a_b.xml"));
}

TEST_F(ArquivoEnvioHomeTest, ANameWithANulIsRefused) {
  writeFile(home() / "Config.ini", "[Servico]\r\n");
  EXPECT_THROW(api::ArquivoEnvio("<x/>", std::string("Config.ini\0z", 12)), api::ErroGeral);
  EXPECT_EQ(readFile(home() / "Config.ini"), "[Servico]\r\n");
}

TEST_F(ArquivoEnvioHomeTest, ALeftoverFileIsReplaced) {
  // A file of the document's name left by an earlier run (one cut short
  // before its clean-up) is replaced, and gone with the new upload's object.
  writeFile(home() / "k.xml", "<velho>um documento bem mais longo que o novo</velho>\r\n");
  {
    const api::ArquivoEnvio a("<novo/>", "k");
    EXPECT_EQ(readFile(home() / "k.xml"), "<novo/>\r\n");
    EXPECT_EQ(a.le(), "<novo/>\r\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home() / "k.xml"));
}

TEST_F(ArquivoEnvioHomeTest, EveryUploadOfAWalkLeavesNothingBehind) {
  // One walk uploads document after document, a settlement beside a
  // document at times: none of their files stays in the home folder.
  for (int i = 0; i < 3; ++i) {
    const api::ArquivoEnvio documento("<NFe/>", "3526" + std::to_string(i));
    const api::ArquivoEnvio baixa("<Baixas/>", "12/" + std::to_string(i));
    EXPECT_TRUE(std::filesystem::exists(documento.caminho()));
    EXPECT_TRUE(std::filesystem::exists(baixa.caminho()));
  }
  EXPECT_TRUE(std::filesystem::is_empty(home())) << std::filesystem::directory_iterator(home())->path();
}

#ifndef _WIN32
TEST_F(ArquivoEnvioHomeTest, TheFileIsOwnerOnly) {
  const mode_t umaskAntes = ::umask(022);
  {
    const api::ArquivoEnvio a("<x/>", "k");
    struct stat st {};
    EXPECT_EQ(::stat(a.caminho().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  ::umask(umaskAntes);
}

TEST_F(ArquivoEnvioHomeTest, APlantedLinkIsNeitherFollowedNorRemoved) {
  TempDir fora;
  struct Case {
    const char* name;
    std::filesystem::path alvo;
    bool existe;
  };
  const std::vector<Case> cases = {
      {"to a file outside", fora.path() / "alvo.txt", true},
      {"dangling, to a file to be made outside", fora.path() / "novo.txt", false},
  };
  for (const auto& c : cases) {
    if (c.existe) writeFile(c.alvo, "intocado");
    const auto link = home() / "k.xml";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(c.alvo, link);
    try {
      const api::ArquivoEnvio a("<x/>", "k");
      ADD_FAILURE() << c.name << ": written through the link";
    } catch (const api::ErroGeral& e) {
      EXPECT_NE(std::string(e.what()).find(link.string()), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.name << ": the link is left for inspection";
    if (c.existe) {
      EXPECT_EQ(readFile(c.alvo), "intocado") << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.alvo)) << c.name;
    }
  }
}

TEST_F(ArquivoEnvioHomeTest, ALeftoverFileIsReplacedNotWrittenThrough) {
  // A file of that name left by an earlier run is replaced, as ever; but one
  // that is a second name of a file elsewhere keeps that file untouched.
  TempDir fora;
  writeFile(fora.path() / "alvo.txt", "intocado");
  std::filesystem::create_hard_link(fora.path() / "alvo.txt", home() / "k.xml");
  ::chmod((home() / "k.xml").c_str(), 0644);
  {
    const api::ArquivoEnvio a("<novo/>", "k");
    EXPECT_EQ(readFile(home() / "k.xml"), "<novo/>\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(a.caminho().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(readFile(fora.path() / "alvo.txt"), "intocado");
  EXPECT_FALSE(std::filesystem::exists(home() / "k.xml"));
}

TEST_F(ArquivoEnvioHomeTest, WhatIsReadBackIsWhatWasWritten) {
  // Whatever takes the file's name after it was written, the upload reads the
  // file it wrote and the clean-up removes only a name, never a target.
  TempDir fora;
  writeFile(fora.path() / "segredo", "nao pode sair");
  const api::ArquivoEnvio a("<x/>", "k");
  std::filesystem::remove(a.caminho());
  std::filesystem::create_symlink(fora.path() / "segredo", a.caminho());
  EXPECT_EQ(a.le(), "<x/>\r\n");
  EXPECT_EQ(readFile(fora.path() / "segredo"), "nao pode sair");
}
#endif

}  // namespace
}  // namespace norva::testing
