// libFuzzer target: the whole translation sequence on every kind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tools/fuzz/VerificaTraducao.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  if (const auto erro = norva::fuzz::verificaTraducao(sql)) {
    std::fprintf(stderr, "%s\n", erro->c_str());
    __builtin_trap();
  }
  return 0;
}
