#pragma once
// A statement being rewritten from left to right: the part already written
// and the rest still to read, with a cursor between them. A pass that
// rewrites one construct at a time and then searches again from a little
// before the place it rewrote costs, with this, the length of what it reads
// and writes, not one copy of the whole statement per construct.
#include <cstddef>
#include <string>
#include <string_view>

namespace norva::db::traducao::txt {

class Reescrita {
 public:
  explicit Reescrita(std::string_view s) : fonte_(s) {}

  // The text as it stands is feito() + resto().
  std::size_t tamanho() const { return feito_.size() + fonte_.size() - pos_; }
  std::size_t cursor() const { return feito_.size(); }
  std::string_view resto() const { return std::string_view(fonte_).substr(pos_); }

  // Puts the cursor back at `posicao` (not after the cursor): the text
  // written after it is read again.
  void volta(std::size_t posicao);
  // The next `n` characters of the rest are kept as they are.
  void avanca(std::size_t n);
  // The next `n` characters of the rest give way to `novo`.
  void troca(std::size_t n, std::string_view novo);
  // The same in two steps, for a text put together from pieces of the rest:
  // the pieces are written first, then the characters they replace are passed.
  void escreve(std::string_view novo) { feito_.append(novo); }
  void pula(std::size_t n) { pos_ += n; }

  std::string resultado() &&;

 private:
  std::string fonte_;  // fonte_[pos_..] is the rest; what is before it was read
  std::size_t pos_ = 0;
  std::string feito_;
};

}  // namespace norva::db::traducao::txt
