#include "service/hospedeiro/VigiaSinais.h"

#include <gtest/gtest.h>

#include <csignal>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace norva::service {
namespace {

using Despertar = VigiaSinais::Despertar;

// What the watcher told, for the test thread to wait on.
struct Relato {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Despertar> despertares;
  int sinais = 0;

  auto aoDespertar() {
    return [this](Despertar d) {
      std::lock_guard trava(m);
      despertares.push_back(d);
    };
  }
  auto aoSinal() {
    return [this] {
      {
        std::lock_guard trava(m);
        ++sinais;
      }
      cv.notify_all();
    };
  }
};

// The host's exit joins the watcher: its end must be what wakes it, not a
// polling period running out (which made every `once` and every stop wait up
// to a period for nothing).
TEST(VigiaSinais, ItsEndWakesTheWatcherWhateverItWasDoing) {
  Relato r;
  { VigiaSinais vigia({SIGUSR1}, r.aoSinal(), r.aoDespertar()); }
  EXPECT_EQ(r.despertares, std::vector<Despertar>{Despertar::fim});
  EXPECT_EQ(r.sinais, 0);
}

TEST(VigiaSinais, AWatchedSignalReachesTheHandlerOnItsThread) {
  Relato r;
  VigiaSinais vigia({SIGUSR1}, r.aoSinal(), r.aoDespertar());
  // Sent to the process: the blocked signal stays pending until the watcher takes it.
  ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
  std::unique_lock trava(r.m);
  r.cv.wait(trava, [&] { return r.sinais > 0; });
  EXPECT_EQ(r.sinais, 1);
  EXPECT_EQ(r.despertares, std::vector<Despertar>{Despertar::sinal});
}

}  // namespace
}  // namespace norva::service
