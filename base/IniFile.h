#pragma once
// INI files read and written with the rules of the Windows profile functions
// that the ERP's tools use: section and key names match without regard to
// letter case, blanks around a value are ignored, a value in a pair of double
// or single quotes is read without them, and a missing file, section or key
// reads as the empty text. A write replaces the key's line in place, adds the
// section or key where missing and creates the file. Nothing is cached: every
// read opens the file anew and every write reaches the disk at once.
//
// Texts in memory are UTF-8. A file is kept in the 8-bit code page, unless it
// begins with a UTF-8 byte-order mark (Notepad writes one): then it is read as
// UTF-8 and every write keeps it UTF-8 with its mark.
//
// A write replaces the file by a complete new one (written beside it and
// renamed over it), so a crash never leaves half a file. The new file keeps the
// owner, group and mode of the old one; when the name is a symbolic link, the
// file it points to is the one replaced and the link stays. A file that is
// read-only (no write permission at all, or none for this process) is not
// written. A value, key or section holding a line break is refused: it would
// add lines of its own to the file.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norva::base {

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  enum class Access {
    Shared,     // a write keeps the file's mode (new files: 0644 less umask)
    OwnerOnly,  // for files holding secrets: new files are 0600; an existing file
                // keeps a mode that shuts others out (say 0640 for a group the
                // administrator chose), and one that others may access is made 0600
  };

  // How the lines are read where the systems differ. Linux keeps the
  // reader's own rules, as they have always been there; a Windows build
  // reads as the system's profile functions (GetPrivateProfileString) do:
  //   - a file that begins with a UTF-16 byte-order mark (LE or BE: Notepad's
  //     "Unicode", PowerShell 5.1's Out-File) is read in UTF-16, and every
  //     write keeps it UTF-16 with its mark;
  //   - a line ends at its line feed; a CR or a NUL inside it ends what is
  //     read of it (so a file of CR-only line ends is one line, and reads as
  //     empty), and a value holding a NUL is not written;
  //   - a section name runs to the last "]" of its line, and a line without
  //     "]" is no section line;
  //   - only blanks are trimmed (space, tab, CR, LF, vertical tab, form feed,
  //     Ctrl+Z): other control characters, as a leading 0x01, are kept.
  // Both read a file that begins with a UTF-8 byte-order mark as UTF-8 (the
  // system itself would read the mark's bytes as text).
  enum class Rules { Linux, Windows };
  // This build's rules (defined beside the platform's write,
  // GravacaoIni_<platform>.cpp).
  static Rules platformRules();

  explicit IniFile(std::filesystem::path path, Access access = Access::Shared, Rules rules = platformRules());

  const std::filesystem::path& path() const { return path_; }

  // The value, or `fallback` when the file, section or key is missing.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;

  // Throws IniError naming the file when it cannot be written, is read-only,
  // or when the value, key or section does not fit on one line; the file is
  // then left as it was.
  void writeString(std::string_view section, std::string_view key, std::string_view value) const;

  // Whether a text can be written as (part of) one line: no CR, no LF.
  static bool fitsOnOneLine(std::string_view text);

 private:
  std::filesystem::path path_;
  Access access_;
  Rules rules_;
};

}  // namespace norva::base
