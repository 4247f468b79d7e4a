#pragma once
// What must hold for the settings files (Config.ini, TI.ini) whatever bytes
// they hold, and for a write into them: reading never fails and gives valid
// UTF-8 on one line; a write fails only with the INI error, and only for a
// line break, leaving the file as it was; a well-formed value written is the
// value read back, the other settings read as before, and writing it again
// changes no byte.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norva::fuzz {

// The folder the check writes in, removed with the object: in memory where the
// machine has a tmpfs, since every input is written and synced to disk twice,
// else in the temporary folder.
class PastaDeTrabalho {
 public:
  PastaDeTrabalho();
  ~PastaDeTrabalho();
  PastaDeTrabalho(const PastaDeTrabalho&) = delete;
  PastaDeTrabalho& operator=(const PastaDeTrabalho&) = delete;
  const std::filesystem::path& pasta() const { return pasta_; }

 private:
  std::filesystem::path pasta_;
};

// The input's first three lines are the section, key and value to write, the
// rest the file's bytes (no file at all when the input holds fewer than three
// line feeds). The file is made in `pasta`, which must exist. Answers the
// first broken rule, or nothing when all hold.
std::optional<std::string> verificaIni(const std::filesystem::path& pasta, std::string_view bytes);

}  // namespace norva::fuzz
