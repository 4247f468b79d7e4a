// The soak's verdict: what counts as growth after the warm-up.
#include "bench/soak/Veredito.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace norva::bench::soak {
namespace {

// 100 samples a second apart; `ajusta` changes sample i of n from a steady
// service (20 MiB resident, 8 MiB heap, 6 descriptors, one connection).
std::vector<Amostra> amostras(const std::function<void(std::size_t, std::size_t, Amostra&)>& ajusta,
                              std::size_t n = 100) {
  // With the 30-second warm-up used below, samples 30 to 99 are judged, so each quarter holds 70 /
  // 4 = 17 of them.
  std::vector<Amostra> r;
  for (std::size_t i = 0; i < n; ++i) {
    Amostra a;
    a.segundos = static_cast<double>(i);
    // At most 300 KiB of noise, under the 1 MiB absolute tolerance of the memory measures.
    a.residenteKiB = 20480 + static_cast<long>(i % 3) * 150;  // a page or so comes and goes
    a.anonimaKiB = 8192 + static_cast<long>(i % 5) * 60;
    // One look in four sees 7, so each quarter's median is 6 and the limit is 6 + 2 = 8.
    a.descritores = 6 + static_cast<long>(i % 4 == 0);        // a socket during an exchange
    // Connections are judged by the highest value, with the floor of 1 as the base, so a quiet
    // first quarter still allows one.
    a.conexoes = i % 3 == 0 ? 0 : 1;                          // between passes, none
    ajusta(i, n, a);
    r.push_back(a);
  }
  return r;
}

std::vector<std::string> cresceram(const Veredito& v) {
  std::vector<std::string> r;
  for (const auto& j : v.julgamentos)
    if (j.cresceu) r.push_back(j.medida->nome);
  return r;
}

TEST(SoakVerdict, JudgesGrowthBetweenTheQuartersAfterTheWarmUp) {
  const struct {
    const char* caso;
    std::function<void(std::size_t, std::size_t, Amostra&)> ajusta;
    std::vector<std::string> esperado;
  } casos[] = {
      {"steady with noise", [](std::size_t, std::size_t, Amostra&) {}, {}},
      {"heap leaking 40 KiB a look",
       [](std::size_t i, std::size_t, Amostra& a) {
         // Samples 38 and 91, the middles of the two quarters, differ by 53 × 40 = 2120 KiB, above
         // max(1024, 5% of about 22 MiB).
         a.residenteKiB += static_cast<long>(i) * 40;
         a.anonimaKiB += static_cast<long>(i) * 40;
       },
       {"resident KiB", "heap+stack KiB"}},
      {"memory filled during the warm-up only",
       [](std::size_t i, std::size_t, Amostra& a) {
         // Growth stops at sample 29, before the first judged one, so both quarters carry the same
         // 11,600 KiB.
         a.residenteKiB += static_cast<long>(std::min<std::size_t>(i, 29)) * 400;
       },
       {}},
      {"one large look at the very end",
       [](std::size_t i, std::size_t n, Amostra& a) {
         if (i == n - 1) a.residenteKiB += 50000;
       },
       {}},
      {"one descriptor more for good",
       [](std::size_t i, std::size_t n, Amostra& a) { a.descritores += i > n / 2; }, {}},
      {"a descriptor leaked every ten looks",
       [](std::size_t i, std::size_t, Amostra& a) { a.descritores += static_cast<long>(i / 10); },
       {"descriptors"}},
      {"a second connection once, late",
       [](std::size_t i, std::size_t n, Amostra& a) {
         // Sample 97 lies in the last quarter, and its 2 passes the limit of 1.
         if (i == n - 3) a.conexoes = 2;
       },
       {"db connections"}},
      {"idle first, busy at the end",
       [](std::size_t i, std::size_t n, Amostra& a) { a.conexoes = i > n / 2 ? 1 : 0; }, {}},
  };
  for (const auto& c : casos) {
    const Veredito v = julga(amostras(c.ajusta), 30);
    EXPECT_TRUE(v.conclusivo) << c.caso;
    EXPECT_EQ(v.amostrasJulgadas, 70u) << c.caso;
    EXPECT_EQ(cresceram(v), c.esperado) << c.caso;
    EXPECT_EQ(v.cresceu(), !c.esperado.empty()) << c.caso;
  }
}

TEST(SoakVerdict, TooFewLooksAfterTheWarmUpJudgeNothing) {
  const auto leak = [](std::size_t i, std::size_t, Amostra& a) { a.residenteKiB += static_cast<long>(i) * 4000; };
  // The warm-up of 13 leaves 7 samples, one fewer than kMinimoAmostras.
  const Veredito v = julga(amostras(leak, 20), 13);
  EXPECT_FALSE(v.conclusivo);
  EXPECT_FALSE(v.cresceu());
  // The summary values still span all 20 samples: resident KiB at sample 19, where 19 % 3 = 1 adds
  // 150.
  EXPECT_EQ(v.julgamentos.front().maximo, 20480 + 19 * 4000 + 150);
}

}  // namespace
}  // namespace norva::bench::soak
