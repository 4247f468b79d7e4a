// libFuzzer target: the settings files, read and written in a folder of their
// own that lives as long as the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tools/fuzz/VerificaIni.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const norva::fuzz::PastaDeTrabalho trabalho;
  const std::string_view entrada(reinterpret_cast<const char*>(data), size);
  if (const auto erro = norva::fuzz::verificaIni(trabalho.pasta(), entrada)) {
    std::fprintf(stderr, "%s\n", erro->c_str());
    __builtin_trap();
  }
  return 0;
}
