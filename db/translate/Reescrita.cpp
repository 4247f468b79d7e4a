/*
 * Moves text across the cursor: volta copies already-written text back in front of the rest,
 * reusing the bytes of fonte_ already read, or building a new fonte_ when those are too few.
 */
#include "db/translate/Reescrita.h"

#include <cstring>

namespace norva::db::traducao::txt {

void Reescrita::volta(std::size_t posicao) {
  if (posicao >= feito_.size()) return;
  const std::size_t m = feito_.size() - posicao;
  if (m > pos_) {
    // No room before the rest: the rest moves, with room for later returns.
    std::string novo(m + tamanho(), '\0');
    // folga comes out as feito_.size(), so pos_ ends equal to posicao after the return below,
    // leaving room in front of the rest for every byte still written.
    const std::size_t folga = novo.size() - m - (fonte_.size() - pos_);
    std::memcpy(novo.data() + folga + m, fonte_.data() + pos_, fonte_.size() - pos_);
    fonte_ = std::move(novo);
    pos_ = folga + m;
  }
  pos_ -= m;
  std::memcpy(fonte_.data() + pos_, feito_.data() + posicao, m);
  feito_.resize(posicao);
}

void Reescrita::avanca(std::size_t n) {
  feito_.append(fonte_, pos_, n);
  pos_ += n;
}

void Reescrita::troca(std::size_t n, std::string_view novo) {
  feito_.append(novo);
  pos_ += n;
}

std::string Reescrita::resultado() && {
  if (feito_.empty()) return pos_ == 0 ? std::move(fonte_) : fonte_.substr(pos_);
  feito_.append(fonte_, pos_, std::string::npos);
  return std::move(feito_);
}

}  // namespace norva::db::traducao::txt
