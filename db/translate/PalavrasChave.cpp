#include "db/translate/PalavrasChave.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "db/translate/TextoSql.h"

namespace norva::db::traducao::txt {

namespace {

// Each word with the two letters it is looked for by: a pair seldom seen in
// the statements, shared by as many words as possible, so that one reading of
// the places of that pair answers for all of them.
struct Palavra {
  std::string_view texto;
  std::string_view par;
};
constexpr std::array<Palavra, 23> kPalavras{{
    {"DESCENDING", "NG"}, {"DISTINCT", "NC"},   {"DBMS_LOB.SUBSTR", "DB"},  {"TI_BLOB", "OB"},
    {"SELECT", "SE"},     {"SUBSTRING", "BS"},  {"POSITION", "PO"},         {"AS", "AS"},
    {"ASCII_CHAR", "II"}, {"CURRENT_", "RR"},   {"CURRENT_TIMESTAMP", "RR"}, {"CHAR_LENGTH", "GT"},
    {"COALESCE", "OA"},   {"GROUP BY", "BY"},   {"UDF_", "DF"},             {"UDF_STRIP", "DF"},
    {"UDF_ROUNDDEC", "DF"}, {"UDF_MINUTESBETWEEN", "DF"}, {"UDF_NVL", "DF"}, {"UDF_HOUR", "DF"},
    {"UDF_MINUTE", "DF"}, {"UDF_DAYNAME", "DF"}, {"UDF_COPY", "DF"},
}};

constexpr bool cadaParNaSuaPalavra() {
  for (const Palavra& p : kPalavras) {
    if (p.par.size() != 2 || p.texto.find(p.par) == std::string_view::npos) return false;
  }
  return true;
}
static_assert(cadaParNaSuaPalavra(), "every word must hold the pair it is looked for by");

bool casaEm(std::string_view s, std::size_t i, std::string_view palavra) {
  if (s.size() - i < palavra.size()) return false;
  for (std::size_t k = 0; k < palavra.size(); ++k) {
    if (maiuscula(s[i + k]) != palavra[k]) return false;
  }
  return true;
}

// Calls `cada(i)` for every i where s[i] s[i+1] may be `par` in any letter
// case (bit 5 ignored: a few other bytes pass too, and are weeded out by the
// caller), in order, until it answers false.
template <class F>
void percorrePares(std::string_view s, std::string_view par, F&& cada) {
  if (s.size() < 2) return;
  const char a = static_cast<char>(par[0] | 0x20);
  const char b = static_cast<char>(par[1] | 0x20);
  const std::size_t fim = s.size() - 1;  // starts of a pair
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i bit5 = _mm_set1_epi8(0x20);
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const auto pares = [&](std::size_t de) {
    const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + de)), bit5);
    const __m128i y = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + de + 1)), bit5);
    return _mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb));
  };
  // Thirty-two places a turn, tested at once: the pair is seldom there.
  for (; i + 32 <= fim; i += 32) {
    const __m128i p0 = pares(i);
    const __m128i p1 = pares(i + 16);
    if (_mm_movemask_epi8(_mm_or_si128(p0, p1)) == 0) continue;
    auto m = static_cast<std::uint32_t>(_mm_movemask_epi8(p0)) |
             (static_cast<std::uint32_t>(_mm_movemask_epi8(p1)) << 16);
    for (; m != 0; m &= m - 1) {
      if (!cada(i + static_cast<std::size_t>(__builtin_ctz(m)))) return;
    }
  }
  for (; i + 16 <= fim; i += 16) {
    auto m = static_cast<std::uint32_t>(_mm_movemask_epi8(pares(i)));
    for (; m != 0; m &= m - 1) {
      if (!cada(i + static_cast<std::size_t>(__builtin_ctz(m)))) return;
    }
  }
#endif
  for (; i < fim; ++i) {
    if ((s[i] | 0x20) == a && (s[i + 1] | 0x20) == b && !cada(i)) return;
  }
}

}  // namespace

bool PalavrasChave::tem(std::string_view palavra) {
  static_assert(kPalavras.size() == kQuantas);
  // The word by its length and first letters before the whole comparison:
  // the sequence asks some fifty times per statement.
  const auto mesma = [&](std::string_view t) {
    return t.size() == palavra.size() && t[0] == palavra[0] && t[1] == palavra[1] && t == palavra;
  };
  std::size_t i = 0;
  while (i < kPalavras.size() && !mesma(kPalavras[i].texto)) ++i;
  if (i == kPalavras.size()) return achaCI(s_, palavra) != npos;
  if (sabidas_[i]) return achadas_[i];
  // Every word of the same pair not yet answered, with where the pair stands in it.
  const std::string_view par = kPalavras[i].par;
  std::array<std::size_t, kQuantas> pendentes{};
  std::array<std::size_t, kQuantas> ancora{};
  std::size_t quantas = 0;
  for (std::size_t k = 0; k < kPalavras.size(); ++k) {
    if (kPalavras[k].par[0] != par[0] || kPalavras[k].par[1] != par[1] || sabidas_[k]) continue;
    sabidas_.set(k);
    pendentes[quantas] = k;
    ancora[quantas++] = kPalavras[k].texto.find(par);
  }
  percorrePares(s_, par, [&](std::size_t p) {
    for (std::size_t j = 0; j < quantas;) {
      if (p >= ancora[j] && casaEm(s_, p - ancora[j], kPalavras[pendentes[j]].texto)) {
        achadas_.set(pendentes[j]);
        pendentes[j] = pendentes[--quantas];
        ancora[j] = ancora[quantas];
      } else {
        ++j;
      }
    }
    return quantas > 0;
  });
  return achadas_[i];
}

}  // namespace norva::db::traducao::txt
