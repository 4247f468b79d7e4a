#pragma once
// Timing of one call: the call is repeated until the sample lasts long enough
// for the clock, several samples are taken and the fastest one counts (the
// others carry the noise of a machine shared with other work). The clock is
// the CPU time of the calling thread, so that other work on the machine does
// not count as ours.
#include <time.h>

#include <algorithm>
#include <cstddef>

namespace norva::bench {

struct Opcoes {
  double segundosPorAmostra = 0.02;
  int amostras = 9;
};

// Microseconds per call of `f`.
template <class F>
double microssegundos(F&& f, const Opcoes& o = {}) {
  const auto agora = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  // The first call warms the caches and tells how many calls fill a sample.
  double t0 = agora();
  f();
  const double primeira = agora() - t0;
  const auto porAmostra = static_cast<std::size_t>(std::max(1.0, o.segundosPorAmostra / std::max(primeira, 1e-9)));
  double melhor = primeira;
  const int amostras = primeira > 1.0 ? 1 : o.amostras;  // a call that takes seconds is measured once
  for (int a = 0; a < amostras && primeira <= 1.0; ++a) {
    t0 = agora();
    for (std::size_t i = 0; i < porAmostra; ++i) f();
    const double s = (agora() - t0) / static_cast<double>(porAmostra);
    melhor = std::min(melhor, s);
  }
  return melhor * 1e6;
}

}  // namespace norva::bench
