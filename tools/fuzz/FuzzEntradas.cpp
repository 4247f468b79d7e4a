// libFuzzer targets for the platform's answers and the settlement document:
// built twice, with NORVA_FUZZ_ALVO choosing the check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tools/fuzz/VerificaEntradas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view entrada(reinterpret_cast<const char*>(data), size);
  if (const auto erro = norva::fuzz::NORVA_FUZZ_ALVO(entrada)) {
    std::fprintf(stderr, "%s\n", erro->c_str());
    __builtin_trap();
  }
  return 0;
}
