#include "tests/support/TcpRelay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace norva::testing {
namespace {

// A file descriptor held by std::unique_ptr: the "pointer" is the number,
// -1 standing for none.
struct Descriptor {
  int fd = -1;
  Descriptor(std::nullptr_t = nullptr) {}
  Descriptor(int f) : fd(f) {}
  explicit operator bool() const { return fd >= 0; }
  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};
struct CloseDescriptor {
  using pointer = Descriptor;
  void operator()(Descriptor d) const noexcept { ::close(d.fd); }
};
using Fd = std::unique_ptr<Descriptor, CloseDescriptor>;

int fdOf(const Fd& f) { return f.get().fd; }

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "TcpRelay: " + what);
}

struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
};

bool isLoopback(const sockaddr* a) {
  if (a->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (a->sa_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
  return false;
}

Target resolve(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw std::runtime_error("TcpRelay: cannot resolve " + host + ": " + ::gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (!isLoopback(a->ai_addr)) continue;
    Target t;
    std::memcpy(&t.address, a->ai_addr, a->ai_addrlen);
    t.length = a->ai_addrlen;
    return t;
  }
  throw std::runtime_error("TcpRelay: " + host + " is not a loopback address; the relay only reaches this machine");
}

// Bytes on their way in one direction, from the socket that sent them to the
// other one.
using Clock = std::chrono::steady_clock;

struct Flow {
  std::string pending;
  Clock::time_point due{};  // when the pending bytes may go on (a delay holds them)
  bool eof = false;         // the sender has finished
  bool shut = false;        // ...and that end has been passed on
  bool cutWhenSent = false;  // the link closes once the pending bytes are out
};

struct Link {
  Fd client;
  Fd server;
  Flow up;    // client to server
  Flow down;  // server to client
  std::size_t carried = 0;  // bytes passed on, both ways
};

// The cut at the n-th chunk read from clients: what the tests armed, and
// what the worker counted for that arming.
struct ChunkRule {
  std::size_t at = 0;  // 0: not armed
  TcpRelay::Cut how = TcpRelay::Cut::Drop;
  std::uint64_t arming = 0;  // a new value starts a new count
};
struct ChunkCount {
  std::uint64_t arming = 0;
  std::size_t counted = 0;
  bool done = false;
};

// How the links misbehave, as the worker last took it from the commands.
struct Rules {
  std::chrono::milliseconds delay{0};
  std::size_t cutAfter = 0;  // 0: never
  ChunkRule chunk;
};

short interest(const Flow& in, const Flow& out, Clock::time_point now) {
  short e = 0;
  if (in.pending.empty() && !in.eof) e |= POLLIN;
  if (!out.pending.empty() && out.due <= now) e |= POLLOUT;
  return e;
}

// Reads what `from` has when there is room, sends what waits once it is due,
// never more than the link may still carry; false when the link is broken or
// has carried all it may. `count` is given for the client's side only: each
// chunk read there is counted against the chunk rule.
bool carry(const Fd& from, short ready, const Fd& to, Flow& f, Link& l, const Rules& r, ChunkCount* count) {
  const Clock::time_point now = Clock::now();
  if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0 && f.pending.empty() && !f.eof) {
    char buffer[64 * 1024];
    const ssize_t n = ::recv(fdOf(from), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      f.pending.assign(buffer, static_cast<std::size_t>(n));
      f.due = now + r.delay;
      if (count != nullptr && r.chunk.at != 0 && !count->done && ++count->counted == r.chunk.at) {
        count->done = true;
        if (r.chunk.how == TcpRelay::Cut::Drop) return false;
        f.cutWhenSent = true;
      }
    } else if (n == 0) {
      f.eof = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
  }
  if (!f.pending.empty() && f.due <= now) {
    std::size_t size = f.pending.size();
    if (r.cutAfter != 0) size = std::min(size, r.cutAfter - std::min(r.cutAfter, l.carried));
    const ssize_t n = size == 0 ? 0 : ::send(fdOf(to), f.pending.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      f.pending.erase(0, static_cast<std::size_t>(n));
      l.carried += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    if (r.cutAfter != 0 && l.carried >= r.cutAfter) return false;
    if (f.cutWhenSent && f.pending.empty()) return false;
  }
  if (f.eof && f.pending.empty() && !f.shut) {
    ::shutdown(fdOf(to), SHUT_WR);
    f.shut = true;
  }
  return true;
}

// The poll time-out until the first held bytes are due (-1: none held).
int untilDue(const std::vector<Link>& links, Clock::time_point now) {
  std::optional<Clock::time_point> first;
  for (const Link& l : links) {
    for (const Flow* f : {&l.up, &l.down}) {
      if (!f->pending.empty() && (!first || f->due < *first)) first = f->due;
    }
  }
  if (!first) return -1;
  if (*first <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*first - now).count());
}

}  // namespace

struct TcpRelay::State {
  Target target;
  Fd listener;
  Fd wake;  // eventfd: a command is waiting
  int port = 0;

  std::mutex m;
  std::condition_variable taken;
  bool frozen = false;
  bool refusing = false;
  Rules rules;
  Clock::time_point deadline;   // the relay stops by itself then
  ChunkCount counted;           // the chunk rule's count, as the worker last published it
  std::uint64_t cuts = 0;       // cutAll requests
  std::uint64_t requested = 0;  // commands handed to the worker
  std::uint64_t done = 0;       // commands the worker has taken
  bool stop = false;
  bool ended = false;  // the worker has returned
};

TcpRelay::TcpRelay(std::string targetHost, int targetPort, std::chrono::milliseconds lifetime)
    : s_(std::make_unique<State>()) {
  s_->target = resolve(targetHost, targetPort);
  s_->deadline = Clock::now() + lifetime;
  s_->listener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s_->listener) fail("socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = 0;
  if (::bind(fdOf(s_->listener), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) fail("bind");
  if (::listen(fdOf(s_->listener), 16) != 0) fail("listen");
  socklen_t length = sizeof local;
  if (::getsockname(fdOf(s_->listener), reinterpret_cast<sockaddr*>(&local), &length) != 0) fail("getsockname");
  s_->port = ntohs(local.sin_port);
  s_->wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!s_->wake) fail("eventfd");
  worker_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() {
  {
    std::lock_guard lock(s_->m);
    s_->stop = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fdOf(s_->wake), &one, sizeof one);
  worker_.join();
}

int TcpRelay::port() const { return s_->port; }

void TcpRelay::freeze() {
  command([](State& s) { s.frozen = true; });
}

void TcpRelay::resume() {
  command([](State& s) { s.frozen = false; });
}

void TcpRelay::cutAll() {
  command([](State& s) { ++s.cuts; });
}

void TcpRelay::refuse(bool on) {
  std::unique_lock lock(s_->m);
  s_->refusing = on;
  lock.unlock();
  command([](State&) {});
}

void TcpRelay::cutAfter(std::size_t bytes) {
  std::unique_lock lock(s_->m);
  s_->rules.cutAfter = bytes;
  lock.unlock();
  command([](State&) {});
}

void TcpRelay::cutAtChunk(std::size_t n, Cut how) {
  std::unique_lock lock(s_->m);
  s_->rules.chunk.at = n;
  s_->rules.chunk.how = how;
  ++s_->rules.chunk.arming;
  s_->counted = ChunkCount{s_->rules.chunk.arming, 0, false};
  lock.unlock();
  command([](State&) {});
}

std::size_t TcpRelay::chunksCounted() const {
  std::lock_guard lock(s_->m);
  return s_->counted.counted;
}

bool TcpRelay::chunkCutDone() const {
  std::lock_guard lock(s_->m);
  return s_->counted.done;
}

void TcpRelay::delay(std::chrono::milliseconds d) {
  std::unique_lock lock(s_->m);
  s_->rules.delay = d;
  lock.unlock();
  command([](State&) {});
}

bool TcpRelay::ended() const {
  std::lock_guard lock(s_->m);
  return s_->ended;
}

void TcpRelay::command(void (*change)(State&)) {
  std::unique_lock lock(s_->m);
  change(*s_);
  const std::uint64_t mine = ++s_->requested;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fdOf(s_->wake), &one, sizeof one);
  s_->taken.wait(lock, [&] { return s_->done >= mine || s_->ended; });
}

void TcpRelay::run() {
  std::vector<Link> links;
  bool frozen = false;
  bool refusing = false;
  Rules rules;
  Clock::time_point deadline;
  {
    std::lock_guard lock(s_->m);
    deadline = s_->deadline;
  }
  std::uint64_t cutsSeen = 0;
  ChunkCount chunks;
  ChunkCount published;
  std::vector<pollfd> watched;
  try {
    for (;;) {
      watched.clear();
      watched.push_back({fdOf(s_->wake), POLLIN, 0});
      watched.push_back({fdOf(s_->listener), POLLIN, 0});
      // While frozen the links' sockets are not watched at all: nothing is
      // read, nothing written, and a peer that goes away is noticed later.
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;  // a forgotten relay ends by itself
      if (!frozen) {
        for (const Link& l : links) {
          watched.push_back({fdOf(l.client), interest(l.up, l.down, now), 0});
          watched.push_back({fdOf(l.server), interest(l.down, l.up, now), 0});
        }
      }
      int timeout = frozen ? -1 : untilDue(links, now);
      const int toDeadline =
          static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count(),
                                               24LL * 3600 * 1000));
      if (timeout < 0 || timeout > toDeadline) timeout = toDeadline;
      if (::poll(watched.data(), watched.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        fail("poll");
      }
      if (watched[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fdOf(s_->wake), &count, sizeof count);
      }
      bool changed = false;
      {
        std::lock_guard lock(s_->m);
        if (s_->stop) break;
        changed = frozen != s_->frozen || cutsSeen != s_->cuts;
        frozen = s_->frozen;
        refusing = s_->refusing;
        rules = s_->rules;
        if (chunks.arming != rules.chunk.arming) published = chunks = ChunkCount{rules.chunk.arming, 0, false};
        if (cutsSeen != s_->cuts) {
          links.clear();
          cutsSeen = s_->cuts;
        }
        if (s_->done != s_->requested) {
          s_->done = s_->requested;
          s_->taken.notify_all();
        }
      }

      // What poll saw of the links holds only when nothing changed since.
      if (!changed && !frozen) {
        for (std::size_t i = 0; i < links.size(); ++i) {
          Link& l = links[i];
          const short c = watched[2 + 2 * i].revents;
          const short s = watched[3 + 2 * i].revents;
          bool alive = carry(l.client, c, l.server, l.up, l, rules, &chunks) &&
                       carry(l.server, s, l.client, l.down, l, rules, nullptr);
          // Published before the link closes, so whoever sees it close can
          // already see why.
          if (chunks.counted != published.counted || chunks.done != published.done) {
            std::lock_guard lock(s_->m);
            if (s_->counted.arming == chunks.arming) s_->counted = chunks;
            published = chunks;
          }
          if (((c | s) & POLLERR) != 0) alive = false;
          if (((c & POLLHUP) != 0 && l.up.eof) || ((s & POLLHUP) != 0 && l.down.eof)) alive = false;
          if (l.up.shut && l.down.shut) alive = false;
          if (!alive) l.client.reset();
        }
        std::erase_if(links, [](const Link& l) { return !l.client; });
      }

      if (watched[1].revents != 0) {
        Fd client(::accept4(fdOf(s_->listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client) continue;  // the client gave up already, or no slot: it may retry
        if (refusing) continue;  // closed at once: the client sees its connection end
        Fd server(::socket(s_->target.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A connect on the loopback interface is answered at once.
        if (!server ||
            ::connect(fdOf(server), reinterpret_cast<const sockaddr*>(&s_->target.address), s_->target.length) != 0)
          continue;  // nobody at the target: the client sees its connection closed
        if (::fcntl(fdOf(server), F_SETFL, O_NONBLOCK) != 0) continue;
        // Each chunk goes on at once, as the client sent it: without this a
        // chunk sent in two writes would wait for the peer's delayed
        // acknowledgement, and every exchange through the relay would be
        // slower than the one it stands for.
        const int on = 1;
        ::setsockopt(fdOf(client), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fdOf(server), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        links.push_back(Link{std::move(client), std::move(server), {}, {}});
      }
    }
  } catch (...) {
    // A broken worker ends the relay: its connections close with it, and a
    // command waiting for it is released below.
  }
  // Marked ended before the links close, so whoever sees a link close can
  // already see why.
  {
    std::lock_guard lock(s_->m);
    s_->ended = true;
    s_->taken.notify_all();
  }
  links.clear();
}

}  // namespace norva::testing
