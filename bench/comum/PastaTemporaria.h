#pragma once
#include <filesystem>
#include <string_view>

namespace norva::bench {

// A fresh folder under the system's temporary folder, named `prefixo`-XXXXXX,
// removed with the object.
class PastaTemporaria {
 public:
  explicit PastaTemporaria(std::string_view prefixo);
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
  const std::filesystem::path& caminho() const { return caminho_; }

 private:
  std::filesystem::path caminho_;
};

}  // namespace norva::bench
