/*
 * Tests IniFile on files written into a temporary home folder. Reads match section and key names
 * case-insensitively, trim values, drop a matching pair of outer quotes and use only the first
 * matching section. A Windows rule set also reads and writes UTF-16. Writes replace a key's line
 * in place or add it after its section's last entry, keep the file's encoding, owner, group and a
 * mode that shuts others out, and follow symbolic links to their target. Values or names that
 * could not be read back are refused, and the file is left as it was.
 */
#include "base/IniFile.h"

#include "tests/base/CasosIniWindows.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace norva::base {
namespace {

using norva::testing::readFile;
using norva::testing::TempDir;
using norva::testing::writeFile;

// file() is the settings file inside the fixture's home folder, and each test writes it as it
// needs.
class IniFileTest : public norva::testing::TempHomeTest {
 protected:
  std::filesystem::path file() const { return home() / "Config.ini"; }
};

TEST_F(IniFileTest, ReadsWithTheProfileRules) {
  // The file has CRLF endings, a comment line, padding around '=' and blanks inside a section's
  // brackets. Nome is stored as one code-page byte, which readString returns as UTF-8.
  writeFile(file(),
            "; comentário\r\n"
            "[Outra]\r\nEmpresa=errada\r\n"
            "[ servico ]\r\n"
            "  EMPRESA  =  _01  \r\n"
            "Endereco=\"https://api.exemplo\"\r\n"
            "Token='abc'\r\n"
            "Aspas=\"x'\r\n"
            "Intervalo=\r\n"
            "Nome=Jo\xE3o\r\n"
            "[Servico]\r\nChave_Cliente=segunda seção não conta\r\n");
  IniFile ini(file());
  struct Case {
    const char* key;
    const char* expected;
  };
  // Only a matching pair of quotes is stripped, so "x' stays as written. An empty value, a key
  // present only in the second [Servico] section and a missing key all read as empty.
  const Case cases[] = {
      {"Empresa", "_01"},           {"endereco", "https://api.exemplo"},
      {"TOKEN", "abc"},             {"Aspas", "\"x'"},
      {"Intervalo", ""},            {"Nome", "João"},
      {"Chave_Cliente", ""},        {"Missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.readString("Servico", c.key), c.expected) << c.key;
  // The default comes back when the section does not exist at all.
  EXPECT_EQ(ini.readString("Nenhuma", "Empresa", "padrão"), "padrão");
}

// The Windows build reads as the system's profile functions do; the same
// table is held to Wine's GetPrivateProfileStringW in the Windows tests.
TEST_F(IniFileTest, TheWindowsRulesReadAsTheSystemDoes) {
  // Each case is written as raw bytes and read with Rules::Windows forced, so the table runs
  // whatever the build's own rules are.
  for (const auto& c : norva::testing::casosIniWindows()) {
    writeFile(file(), c.bytes);
    EXPECT_EQ(IniFile(file(), IniFile::Access::Shared, IniFile::Rules::Windows).readString(c.secao, c.chave), c.valor)
        << c.nome;
  }
}

// Where the rules differ, Linux reads as it always has.
TEST_F(IniFileTest, LinuxKeepsItsOwnRules) {
  using norva::testing::utf16ComMarca;
  struct Case {
    const char* name;
    std::string bytes;
    const char* section;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a line without ] is a section", "[Servico\r\nIntervalo=60\r\n", "Servico", "60"},
      {"a section name ends at the first ]", "[Servico]x]\r\nIntervalo=60\r\n", "Servico", "60"},
      {"control characters around a value are trimmed", "[Servico]\r\nIntervalo=\x01" "60\x01\r\n", "Servico", "60"},
      {"a CR inside a value is kept", "[Servico]\r\nIntervalo=60\r000\r\n", "Servico", "60\r000"},
      {"UTF-16 is not read", utf16ComMarca(u"[Servico]\r\nIntervalo=60\r\n", false), "Servico", ""},
  };
  // These cases cover only where the two rule sets differ, so a build whose platform rules are not
  // Linux skips them rather than failing.
  if (IniFile::platformRules() != IniFile::Rules::Linux) GTEST_SKIP() << "a Linux build's rules";
  for (const auto& c : cases) {
    writeFile(file(), c.bytes);
    EXPECT_EQ(IniFile(file()).readString(c.section, "Intervalo"), c.expected) << c.name;
  }
}

TEST_F(IniFileTest, TheWindowsRulesWriteAUtf16FileBackInUtf16) {
  using norva::testing::utf16ComMarca;
  // For both byte orders the file must come back in that same order. The replaced Token stays in
  // place, and the new Data_Token goes after the last entry of [Servico], before [Banco].
  for (const bool bigEndian : {false, true}) {
    writeFile(file(), utf16ComMarca(u"[Servico]\r\nIntervalo=60\r\nToken=velho\r\n[Banco]\r\nx=1\r\n", bigEndian));
    const IniFile ini(file(), IniFile::Access::Shared, IniFile::Rules::Windows);
    ini.writeString("Servico", "Token", "A\u00e7\u00e3o \u20ac");
    ini.writeString("Servico", "Data_Token", "15/12/2026 14:05:09");
    EXPECT_EQ(readFile(file()),
              utf16ComMarca(u"[Servico]\r\nIntervalo=60\r\nToken=A\u00e7\u00e3o \u20ac\r\nData_Token=15/12/2026 "
                            u"14:05:09\r\n[Banco]\r\nx=1\r\n",
                            bigEndian))
        << bigEndian;
    // Reading after the write decodes the UTF-16 again, so the non-ASCII value reads back as the
    // same UTF-8.
    EXPECT_EQ(ini.readString("Servico", "Token"), "A\u00e7\u00e3o \u20ac") << bigEndian;
  }
  // A mark alone, as an empty file saved by Notepad as "Unicode".
  writeFile(file(), "\xFF\xFE");
  // A file holding only the little-endian mark counts as an empty UTF-16 file, so the new section
  // is written in UTF-16 after the mark.
  IniFile(file(), IniFile::Access::Shared, IniFile::Rules::Windows).writeString("Servico", "Token", "t");
  EXPECT_EQ(readFile(file()), utf16ComMarca(u"[Servico]\r\nToken=t\r\n", false));
}

TEST_F(IniFileTest, TheWindowsRulesRefuseAValueThatCannotBeReadBack) {
  // A NUL ends a value as the system reads it: the value written would not
  // be the one read, and what follows it would be lost.
  const std::string original = "[Servico]\r\nToken=velho\r\n";
  writeFile(file(), original);
  try {
    // The six-byte value has a NUL after "novo". The error must not echo the value, and the file
    // must stay byte for byte as it was.
    IniFile(file(), IniFile::Access::Shared, IniFile::Rules::Windows)
        .writeString("Servico", "Token", std::string("novo\0x", 6));
    ADD_FAILURE() << "written";
  } catch (const IniError& e) {
    EXPECT_EQ(std::string(e.what()).find("novo"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFile(file()), original);
}

TEST_F(IniFileTest, MissingFileReadsEmpty) {
  // A file that does not exist reads as empty instead of raising.
  EXPECT_EQ(IniFile(home() / "nada.ini").readString("Servico", "Intervalo"), "");
}

TEST_F(IniFileTest, WriteReplacesTheLineInPlaceAndKeepsTheRest) {
  // The old line's padding and lower-case key are not kept: the line becomes Token=novo, while the
  // blank line and [Banco] after it are untouched.
  writeFile(file(), "[Servico]\r\nEmpresa=01\r\n  token = velho \r\nIntervalo=1000\r\n\r\n[Banco]\r\nx=1\r\n");
  IniFile(file()).writeString("Servico", "Token", "novo");
  EXPECT_EQ(readFile(file()),
            "[Servico]\r\nEmpresa=01\r\nToken=novo\r\nIntervalo=1000\r\n\r\n[Banco]\r\nx=1\r\n");
}

TEST_F(IniFileTest, WriteAddsKeyAfterTheSectionsLastEntry) {
  // The file ends without a line break. The new Servico key goes ahead of the blank line, and the
  // key added to [Banco] leaves both of that section's lines ending in CRLF.
  writeFile(file(), "[Servico]\r\nEmpresa=01\r\n\r\n[Banco]\r\nx=1");
  IniFile ini(file());
  // The section name matches case-insensitively, so the existing [Servico] header is reused and no
  // second header is added.
  ini.writeString("servico", "Data_Token", "15/12/2026 14:05:09");
  ini.writeString("Banco", "y", "2");
  EXPECT_EQ(readFile(file()),
            "[Servico]\r\nEmpresa=01\r\nData_Token=15/12/2026 14:05:09\r\n\r\n[Banco]\r\nx=1\r\ny=2\r\n");
}

TEST_F(IniFileTest, WriteCreatesFileAndSection) {
  IniFile ini(file());
  // With no file, the first write creates it with the section, and a second new section is
  // appended at the end.
  ini.writeString("Servico", "Token", "t");
  EXPECT_EQ(readFile(file()), "[Servico]\r\nToken=t\r\n");
  ini.writeString("Outra", "k", "v");
  EXPECT_EQ(readFile(file()), "[Servico]\r\nToken=t\r\n[Outra]\r\nk=v\r\n");
  EXPECT_EQ(ini.readString("Outra", "K"), "v");
}

TEST_F(IniFileTest, WritesInTheCodePage) {
  // Without a byte-order mark the file is in the code page, so each accented character takes one
  // byte.
  IniFile(file()).writeString("Servico", "Nome", "Ação");
  EXPECT_EQ(readFile(file()), "[Servico]\r\nNome=A\xE7\xE3o\r\n");
}

TEST_F(IniFileTest, OwnerOnlyWriteTightensPermissions) {
  writeFile(file(), "[Servico]\r\nToken=x\r\n");
  ::chmod(file().c_str(), 0644);
  // OwnerOnly turns 0644 into 0600 because others could read the file.
  IniFile(file(), IniFile::Access::OwnerOnly).writeString("Servico", "Token", "segredo");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, UnwritableLocationRaisesNamingTheFile) {
  // A plain file where the folder should be: no permission trick, so it fails for root too.
  writeFile(home() / "nao-e-pasta", "");
  try {
    // The parent path is a regular file, so no folder can be made there; the error must name
    // Config.ini.
    IniFile(home() / "nao-e-pasta" / "Config.ini").writeString("Servico", "Token", "x");
    FAIL() << "write below a plain file succeeded";
  } catch (const IniError& e) {
    EXPECT_NE(std::string(e.what()).find("Config.ini"), std::string::npos);
  }
}

TEST_F(IniFileTest, AByteOrderMarkMeansUtf8AndIsKeptByWrites) {
  // Notepad writes UTF-8 with a mark; without one the file is in the code page.
  const std::string marca = "\xEF\xBB\xBF";
  // With the UTF-8 mark, values are read as UTF-8 and written back in UTF-8, and the mark stays at
  // the front.
  writeFile(file(), marca + "[Servico]\r\nIntervalo=1000\r\nNome=Jo\xC3\xA3o\r\n");
  IniFile ini(file());
  EXPECT_EQ(ini.readString("Servico", "Intervalo"), "1000");
  EXPECT_EQ(ini.readString("Servico", "Nome"), "João");
  ini.writeString("Servico", "Token", "Ação €");
  EXPECT_EQ(readFile(file()),
            marca + "[Servico]\r\nIntervalo=1000\r\nNome=Jo\xC3\xA3o\r\nToken=A\xC3\xA7\xC3\xA3o \xE2\x82\xAC\r\n");
  // A mark alone, as an empty file saved by Notepad.
  writeFile(file(), marca);
  ini.writeString("Servico", "Token", "t");
  EXPECT_EQ(readFile(file()), marca + "[Servico]\r\nToken=t\r\n");
}

TEST_F(IniFileTest, AValueOrNameWithALineBreakIsRefusedAndTheFileKept) {
  const std::string original = "[Servico]\r\nToken=velho\r\nData_Token=15/12/2026 14:05:09\r\n";
  struct Case {
    const char* name;
    std::string section, key, value;
  };
  // Each section, key or value carries CR, LF or both, which would put text on a line of its own
  // that reads as another key or section. The write must raise, name the file without quoting the
  // value, and leave the bytes unchanged.
  const std::vector<Case> cases = {
      {"CR LF and a forged key", "Servico", "Token", "novo\r\nData_Token=01/01/2099"},
      {"LF and a new section", "Servico", "Token", "novo\n[Banco]\nsenha=x"},
      {"CR alone", "Servico", "Token", "novo\rToken=forjado"},
      {"line break in the key", "Servico", "Token\nx", "novo"},
      {"line break in the section", "Servico]\r\n[Banco", "Token", "novo"},
  };
  for (const auto& c : cases) {
    writeFile(file(), original);
    try {
      IniFile(file()).writeString(c.section, c.key, c.value);
      ADD_FAILURE() << c.name << ": written";
    } catch (const IniError& e) {
      EXPECT_NE(std::string(e.what()).find("Config.ini"), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("novo"), std::string::npos) << c.name << ": the value is not quoted";
    }
    EXPECT_EQ(readFile(file()), original) << c.name;
  }
}

TEST_F(IniFileTest, WritesKeepAModeThatShutsOthersOut) {
  struct Case {
    IniFile::Access access;
    mode_t antes, depois;
  };
  // OwnerOnly keeps group bits set by the administrator and drops only the bits for others, as
  // 0604 becomes 0600; Shared leaves the mode as found.
  const Case cases[] = {
      {IniFile::Access::OwnerOnly, 0640, 0640},  // a group chosen by the administrator
      {IniFile::Access::OwnerOnly, 0660, 0660},
      {IniFile::Access::OwnerOnly, 0600, 0600},
      {IniFile::Access::OwnerOnly, 0604, 0600},  // others may read: made owner-only
      {IniFile::Access::Shared, 0640, 0640},
      {IniFile::Access::Shared, 0664, 0664},
  };
  for (const auto& c : cases) {
    writeFile(file(), "[Servico]\r\nToken=x\r\n");
    ASSERT_EQ(::chmod(file().c_str(), c.antes), 0);
    IniFile(file(), c.access).writeString("Servico", "Token", "y");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.depois) << std::oct << c.antes;
  }
}

TEST_F(IniFileTest, WritesKeepTheOwnerAndGroup) {
  // Giving the file to uid 12345 and gid 12346 needs root. The write must keep that owner, group
  // and mode and not hand the file to the user running it.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  writeFile(file(), "[Servico]\r\nToken=x\r\n");
  ASSERT_EQ(::chown(file().c_str(), 12345, 12346), 0);
  ASSERT_EQ(::chmod(file().c_str(), 0640), 0);
  IniFile(file(), IniFile::Access::OwnerOnly).writeString("Servico", "Token", "y");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 12346u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(file()), "[Servico]\r\nToken=y\r\n");
}

TEST_F(IniFileTest, WritesGoThroughASymbolicLinkToItsTarget) {
  struct Case {
    const char* name;
    std::filesystem::path alvo;   // relative to home()
    std::filesystem::path texto;  // the link's text
  };
  // The link text is absolute, relative to the link's folder, or a second link etc/elo that points
  // to the target relative to its own folder.
  const std::vector<Case> cases = {
      {"absolute", "etc/norva/Config.ini", home() / "etc/norva/Config.ini"},
      {"relative", "etc/norva/Config.ini", "etc/norva/Config.ini"},
      {"a link to a link", "etc/norva/Config.ini", "etc/elo"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(home() / "etc");
    std::filesystem::remove(file());
    writeFile(home() / c.alvo, "[Servico]\r\nToken=x\r\n");
    ASSERT_EQ(::chmod((home() / c.alvo).c_str(), 0640), 0);
    // etc/elo resolves against etc to etc/norva/Config.ini, which the third case reaches through
    // two links.
    std::filesystem::create_symlink("norva/Config.ini", home() / "etc/elo");
    std::filesystem::create_symlink(c.texto, file());

    IniFile(file(), IniFile::Access::OwnerOnly).writeString("Servico", "Token", "y");

    // The link must survive with its original text. The target gets the new content and keeps
    // 0640, and no scratch file may remain beside it.
    EXPECT_TRUE(std::filesystem::is_symlink(file())) << c.name;
    EXPECT_EQ(std::filesystem::read_symlink(file()), c.texto) << c.name;
    EXPECT_EQ(readFile(home() / c.alvo), "[Servico]\r\nToken=y\r\n") << c.name;
    struct stat st {};
    ASSERT_EQ(::stat((home() / c.alvo).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home() / "etc/norva"),
                            std::filesystem::directory_iterator{}),
              1)
        << c.name << ": nothing left beside the target";
  }
}

TEST_F(IniFileTest, AReadOnlyFileIsNotWritten) {
  const std::string original = "[Servico]\r\nToken=x\r\n";
  writeFile(file(), original);
  // Mode 0444 makes the file read-only. With either access mode the write must raise naming the
  // path and "read-only", and leave both content and mode untouched.
  ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
  for (auto access : {IniFile::Access::OwnerOnly, IniFile::Access::Shared}) {
    try {
      IniFile(file(), access).writeString("Servico", "Token", "y");
      ADD_FAILURE() << "a read-only file was written";
    } catch (const IniError& e) {
      EXPECT_NE(std::string(e.what()).find(file().string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(file()), original);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
  }
  // Only Config.ini is left in home, so neither access mode left a scratch file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home()), std::filesystem::directory_iterator{}), 1);
}

TEST_F(IniFileTest, ALinkPlantedAtTheScratchNameIsNotFollowed) {
  // The write goes to a scratch file beside Config.ini first; a link of that
  // name must neither be written through nor end up as the settings file.
  TempDir fora;
  writeFile(fora.path() / "alvo", "intocado");
  writeFile(file(), "[Servico]\r\nToken=x\r\n");
  // Config.ini.tmp is the scratch name beside the settings file. Here it is a link to a file
  // outside home, which must stay unchanged while Config.ini becomes a regular file.
  std::filesystem::create_symlink(fora.path() / "alvo", home() / "Config.ini.tmp");
  IniFile(file()).writeString("Servico", "Token", "y");
  EXPECT_EQ(readFile(fora.path() / "alvo"), "intocado");
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(readFile(file()), "[Servico]\r\nToken=y\r\n");
}

}  // namespace
}  // namespace norva::base
