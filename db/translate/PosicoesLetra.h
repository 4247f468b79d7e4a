#pragma once
// The places of one letter (in both cases, or of two given bytes) in a text,
// in order. Searches for words ignoring letter case start from the places of
// their first letter; a letter as common as A makes a library call per place
// cost more than reading the text, so the places are taken sixty-four bytes
// at a time as a bit mask and handed out from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norva::db::traducao::txt {

class PosicoesLetra {
 public:
  // The places of `a` or `b` in s[de, ate).
  PosicoesLetra(std::string_view s, char a, char b, std::size_t de, std::size_t ate)
      : base_(s.data()), bloco_(de), fim_(ate < s.size() ? ate : s.size()), a_(a), b_(b) {
    carrega();
  }

  // The next place; npos after the last.
  std::size_t proxima() {
    while (mascara_ == 0) {
      bloco_ += 64;
      if (bloco_ >= fim_) return std::string_view::npos;
      carrega();
    }
    const auto bit = static_cast<std::size_t>(__builtin_ctzll(mascara_));
    mascara_ &= mascara_ - 1;
    return bloco_ + bit;
  }

 private:
  void carrega() {
    mascara_ = 0;
    if (bloco_ >= fim_) return;
#if defined(__SSE2__)
    if (bloco_ + 64 <= fim_) {
      const __m128i a = _mm_set1_epi8(a_);
      const __m128i b = _mm_set1_epi8(b_);
      for (std::size_t k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base_ + bloco_ + 16 * k));
        const __m128i iguais = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
        mascara_ |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(iguais))) << (16 * k);
      }
      return;
    }
#endif
    const std::size_t n = fim_ - bloco_ < 64 ? fim_ - bloco_ : 64;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = base_[bloco_ + i];
      if (c == a_ || c == b_) mascara_ |= std::uint64_t{1} << i;
    }
  }

  const char* base_;
  std::size_t bloco_;
  std::size_t fim_;
  char a_, b_;
  std::uint64_t mascara_ = 0;
};

}  // namespace norva::db::traducao::txt
