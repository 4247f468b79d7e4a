#include "service/hospedeiro/VigiaSinais.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

namespace norva::service {
namespace {

base::DescritorUnico exige(int fd, const char* oque) {
  if (fd < 0) throw std::system_error(errno, std::generic_category(), oque);
  return base::possui(fd);
}

}  // namespace

// The watcher sleeps in poll() on two descriptors with no time limit: the
// signals (signalfd) and its end (an eventfd the destructor writes), so each
// wakes it the moment it happens.
VigiaSinais::VigiaSinais(std::initializer_list<int> sinais, std::function<void()> aoSinal,
                         std::function<void(Despertar)> aoDespertar)
    : aoSinal_(std::move(aoSinal)), aoDespertar_(std::move(aoDespertar)) {
  sigset_t conjunto;
  sigemptyset(&conjunto);
  for (int s : sinais) sigaddset(&conjunto, s);
  // Blocked, the signals stay pending until the watcher reads them.
  pthread_sigmask(SIG_BLOCK, &conjunto, nullptr);
  sinais_ = exige(::signalfd(-1, &conjunto, SFD_CLOEXEC), "signalfd");
  fim_ = exige(::eventfd(0, EFD_CLOEXEC), "eventfd");
  vigia_ = std::jthread([this] {
    pollfd fds[2] = {{sinais_.get().fd(), POLLIN, 0}, {fim_.get().fd(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;  // nothing left to wait on: the stop then comes by the host's end
      }
      if ((fds[1].revents & POLLIN) != 0) {
        if (aoDespertar_) aoDespertar_(Despertar::fim);
        return;
      }
      signalfd_siginfo info{};
      if ((fds[0].revents & POLLIN) != 0 && ::read(fds[0].fd, &info, sizeof info) == sizeof info) {
        if (aoDespertar_) aoDespertar_(Despertar::sinal);
        aoSinal_();
        return;
      }
    }
  });
}

VigiaSinais::~VigiaSinais() {
  const std::uint64_t um = 1;
  // An eventfd write of 8 bytes cannot fail short of a counter at its
  // maximum, which one write per watcher never reaches.
  [[maybe_unused]] const ssize_t n = ::write(fim_.get().fd(), &um, sizeof um);
  vigia_.join();
}

}  // namespace norva::service
