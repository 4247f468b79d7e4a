// libFuzzer target: a value quoted into every statement, on every kind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tools/fuzz/VerificaValores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view valor(reinterpret_cast<const char*>(data), size);
  if (const auto erro = norva::fuzz::verificaValor(valor)) {
    std::fprintf(stderr, "%s\n", erro->c_str());
    __builtin_trap();
  }
  return 0;
}
