// libFuzzer target: the settings files, read and written in a folder of their
// own that lives as long as the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/fuzz/VerificaIni.h"

namespace {

class PastaDoFuzz {
 public:
  PastaDoFuzz() {
    std::string modelo = (std::filesystem::temp_directory_path() / "norva-fuzz-ini-XXXXXX").string();
    if (::mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    pasta_ = modelo;
  }
  ~PastaDoFuzz() {
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
  }
  PastaDoFuzz(const PastaDoFuzz&) = delete;
  PastaDoFuzz& operator=(const PastaDoFuzz&) = delete;
  const std::filesystem::path& pasta() const { return pasta_; }

 private:
  std::filesystem::path pasta_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PastaDoFuzz dono;
  const std::string_view entrada(reinterpret_cast<const char*>(data), size);
  if (const auto erro = norva::fuzz::verificaIni(dono.pasta(), entrada)) {
    std::fprintf(stderr, "%s\n", erro->c_str());
    __builtin_trap();
  }
  return 0;
}
