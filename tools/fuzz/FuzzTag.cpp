// libFuzzer target: the tag reader of the document XML.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tools/fuzz/VerificaTag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view entrada(reinterpret_cast<const char*>(data), size);
  if (const auto erro = norva::fuzz::verificaTag(entrada)) {
    std::fprintf(stderr, "%s\n", erro->c_str());
    __builtin_trap();
  }
  return 0;
}
