#pragma once
// The time this process has spent in HTTPS exchanges (curl_easy_perform,
// caught in Interpostas.cpp), always counted: two clock readings an
// exchange. Read before and after a stretch of work to split its time into
// the exchanges and the rest.
#include <atomic>

namespace norva::bench {

inline std::atomic<double>& segundosEmTrocasAcumulados() {
  static std::atomic<double> s{0};
  return s;
}
inline double segundosEmTrocas() { return segundosEmTrocasAcumulados().load(); }
inline void somaTroca(double segundos) {
  auto& s = segundosEmTrocasAcumulados();
  double v = s.load();
  while (!s.compare_exchange_weak(v, v + segundos)) {
  }
}

}  // namespace norva::bench
