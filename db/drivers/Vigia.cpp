#include "db/drivers/Vigia.h"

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
  std::lock_guard lk(m_);
  armado_ = true;
  disparou_ = false;
  prazo_ = Relogio::now() + limite;
  if (!t_.joinable()) t_ = std::thread([this] { roda(); });
  else if (acordaEm_ > prazo_) cv_.notify_one();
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
    if (Relogio::now() >= prazo_) {
      armado_ = false;
      disparou_ = true;
      cancela_();
      continue;
    }
    acordaEm_ = prazo_;
    cv_.wait_until(lk, prazo_);
  }
}

}  // namespace norva::db::drivers
