#pragma once
// Timing of one call: the call is repeated until the sample lasts long enough
// for the clock, several samples are taken and the fastest one counts (the
// others carry the noise of a machine shared with other work).
#include <algorithm>
#include <chrono>
#include <cstddef>

namespace norva::bench {

struct Opcoes {
  double segundosPorAmostra = 0.02;
  int amostras = 5;
};

// Microseconds per call of `f`.
template <class F>
double microssegundos(F&& f, const Opcoes& o = {}) {
  using Relogio = std::chrono::steady_clock;
  // The first call warms the caches and tells how many calls fill a sample.
  auto t0 = Relogio::now();
  f();
  const double primeira = std::chrono::duration<double>(Relogio::now() - t0).count();
  const auto porAmostra = static_cast<std::size_t>(std::max(1.0, o.segundosPorAmostra / std::max(primeira, 1e-9)));
  double melhor = primeira;
  const int amostras = primeira > 1.0 ? 1 : o.amostras;  // a call that takes seconds is measured once
  for (int a = 0; a < amostras && primeira <= 1.0; ++a) {
    t0 = Relogio::now();
    for (std::size_t i = 0; i < porAmostra; ++i) f();
    const double s = std::chrono::duration<double>(Relogio::now() - t0).count() / static_cast<double>(porAmostra);
    melhor = std::min(melhor, s);
  }
  return melhor * 1e6;
}

}  // namespace norva::bench
