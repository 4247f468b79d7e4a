#pragma once
// The key words the translation sequence asks about before running a pass.
// Most statements hold few of them, and most passes therefore have nothing to
// do; answering "absent" must cost far less than reading the statement once
// per word. Each word is looked for through a pair of its letters seldom
// seen together in the statements (few places to try, found sixteen bytes at
// a time), the words sharing that pair in the same reading, and each answer
// is kept until the text changes.
#include <bitset>
#include <cstddef>
#include <string_view>

namespace norva::db::traducao::txt {

class PalavrasChave {
 public:
  explicit PalavrasChave(std::string_view s) : s_(s) {}

  // Whether the text holds `palavra` (in capitals), letter case ignored.
  bool tem(std::string_view palavra);

 private:
  static constexpr std::size_t kQuantas = 23;
  std::string_view s_;
  std::bitset<kQuantas> sabidas_;
  std::bitset<kQuantas> achadas_;
};

}  // namespace norva::db::traducao::txt
