/*
 * Arming stores two deadlines under the mutex and wakes the single watchdog thread only when it
 * sleeps past the earlier one. roda then runs cancela at the first deadline and abandona at the
 * second, both while holding the lock. Because desarma takes the same lock, it never overlaps an
 * action.
 */
#include "db/drivers/Vigia.h"

#include <algorithm>

namespace norva::db::drivers {

Vigia::~Vigia() {
  {
    std::lock_guard lk(m_);
    parar_ = true;
  }
  cv_.notify_one();
  if (t_.joinable()) t_.join();
}

void Vigia::arma(Limite limite) {
  const auto cancelaEm = Relogio::now() + limite;
  // Without abandona the second deadline is max, so roda disarms right after cancela. For example,
  // a limit of 5 s with folga 3 s cancels at now+5 s and abandons at now+8 s.
  armaAte(cancelaEm, abandona_ ? cancelaEm + folga_ : Relogio::time_point::max());
}

void Vigia::armaPrazo(Limite prazo) {
  if (!abandona_ || prazo.count() <= 0) return;
  armaAte(Relogio::time_point::max(), Relogio::now() + prazo);
}

void Vigia::armaAte(Relogio::time_point cancelaEm, Relogio::time_point abandonaEm) {
  std::lock_guard lk(m_);
  armado_ = true;
  disparou_ = false;
  cancelaEm_ = cancelaEm;
  abandonaEm_ = abandonaEm;
  if (!t_.joinable()) t_ = std::thread([this] { roda(); });
  else if (acordaEm_ > std::min(cancelaEm_, abandonaEm_)) cv_.notify_one();
}

bool Vigia::desarma() {
  std::lock_guard lk(m_);
  armado_ = false;
  return disparou_;
}

void Vigia::roda() {
  std::unique_lock lk(m_);
  while (!parar_) {
    if (!armado_) {
      acordaEm_ = Relogio::time_point::max();
      cv_.wait(lk);
      continue;
    }
    const auto agora = Relogio::now();
    if (!disparou_ && agora >= cancelaEm_) {
      disparou_ = true;
      cancela_();
      if (abandonaEm_ == Relogio::time_point::max()) armado_ = false;
      continue;
    }
    if (agora >= abandonaEm_) {
      armado_ = false;
      abandona_();
      continue;
    }
    // Never a wait until time_point::max: an armed watchdog always has a
    // deadline ahead.
    acordaEm_ = disparou_ ? abandonaEm_ : std::min(cancelaEm_, abandonaEm_);
    cv_.wait_until(lk, acordaEm_);
  }
}

}  // namespace norva::db::drivers
