#pragma once
// INI files read and written with the rules of the Windows profile functions
// that the ERP's tools use: section and key names match without regard to
// letter case, blanks around a value are ignored, a value in a pair of double
// or single quotes is read without them, and a missing file, section or key
// reads as the empty text. A write replaces the key's line in place, adds the
// section or key where missing and creates the file. Nothing is cached: every
// read opens the file anew and every write reaches the disk at once.
//
// The files are kept in the 8-bit code page; texts in memory are UTF-8.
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
    Shared,     // a write keeps the file's permissions (new files: 0644 less umask)
    OwnerOnly,  // a write leaves the file readable and writable by its owner only
  };

  explicit IniFile(std::filesystem::path path, Access access = Access::Shared);

  const std::filesystem::path& path() const { return path_; }

  // The value, or `fallback` when the file, section or key is missing.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;

  // Throws IniError naming the file when it cannot be written.
  void writeString(std::string_view section, std::string_view key, std::string_view value) const;

 private:
  std::filesystem::path path_;
  Access access_;
};

}  // namespace norva::base
