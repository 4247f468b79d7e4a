// The watchdog that limits a statement for the drivers that cannot limit
// one themselves: a cancellation at the limit and, for a link that may have
// frozen, the abandonment of the connection a while after it.
#include "db/drivers/Vigia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace norva::db::drivers {
namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// What the watchdog did, and when.
class Registro {
 public:
  std::function<void()> acao(std::string nome) {
    return [this, nome] {
      std::lock_guard lk(m_);
      eventos_.push_back({nome, Relogio::now()});
      cv_.notify_all();
    };
  }
  // Waits (5 s at most) until `n` actions ran; the names in order.
  std::vector<std::string> espera(std::size_t n) {
    std::unique_lock lk(m_);
    cv_.wait_for(lk, 5s, [&] { return eventos_.size() >= n; });
    std::vector<std::string> nomes;
    for (const auto& e : eventos_) nomes.push_back(e.nome);
    return nomes;
  }
  Relogio::duration quando(std::size_t i, Relogio::time_point inicio) {
    std::lock_guard lk(m_);
    return eventos_.at(i).em - inicio;
  }

 private:
  struct Evento {
    std::string nome;
    Relogio::time_point em;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Evento> eventos_;
};

TEST(Vigia, CancelaNoLimiteEAbandonaQuandoAChamadaNaoVolta) {
  struct Caso {
    const char* nome;
    bool comAbandono;
    bool soPrazo;  // armed with the abandonment's deadline alone
    std::vector<std::string> acoes;
    std::vector<std::chrono::milliseconds> depoisDe;
    bool disparou;
  };
  const Caso casos[] = {
      {"só cancelamento, como no Oracle", false, false, {"cancela"}, {40ms}, true},
      {"cancelamento e, sem retorno, abandono", true, false, {"cancela", "abandona"}, {40ms, 100ms}, true},
      {"prazo de uma chamada sem limite", true, true, {"abandona"}, {40ms}, false},
  };
  for (const auto& c : casos) {
    Registro r;
    Vigia v(r.acao("cancela"), c.comAbandono ? r.acao("abandona") : std::function<void()>(), 60ms);
    const auto inicio = Relogio::now();
    if (c.soPrazo) v.armaPrazo(40ms);
    else v.arma(40ms);
    EXPECT_EQ(r.espera(c.acoes.size()), c.acoes) << c.nome;
    for (std::size_t i = 0; i < c.acoes.size(); ++i) EXPECT_GE(r.quando(i, inicio), c.depoisDe[i]) << c.nome;
    EXPECT_EQ(v.desarma(), c.disparou) << c.nome;
  }
}

TEST(Vigia, DesarmadoATempoNaoFazNadaEUmNovoPrazoMaisCurtoValeLogo) {
  Registro r;
  Vigia v(r.acao("cancela"), r.acao("abandona"), 60s);
  v.arma(60s);
  EXPECT_FALSE(v.desarma());
  // The thread sleeps toward the old deadline: the new, nearer one wakes it.
  const auto inicio = Relogio::now();
  v.arma(20ms);
  EXPECT_EQ(r.espera(1), std::vector<std::string>{"cancela"});
  EXPECT_LT(r.quando(0, inicio), 4s);
  EXPECT_TRUE(v.desarma());
}

}  // namespace
}  // namespace norva::db::drivers
