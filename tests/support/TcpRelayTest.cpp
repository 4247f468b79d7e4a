// The relay of the network-failure tests: it forwards both ways, holds
// everything while frozen, closes its links when cut, and refuses a target
// off this machine. The test plays both client and server on loopback
// sockets of its own.
#include "tests/support/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace norva::testing {
namespace {

using namespace std::chrono_literals;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {
    if (fd_ < 0) throw std::runtime_error("socket");
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int portOf(const Socket& s) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

Socket listening() {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.fd(), 4) != 0)
    throw std::runtime_error("listen");
  return Socket(::dup(s.fd()));
}

Socket connectTo(int port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  return Socket(::dup(s.fd()));
}

// What arrives on `s` within `wait`: the bytes, "" at the end of the stream
// or on a reset, nothing when the wait runs out.
std::optional<std::string> receive(const Socket& s, std::chrono::milliseconds wait) {
  pollfd p{s.fd(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  char buffer[256];
  const ssize_t n = ::recv(s.fd(), buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void sendText(const Socket& s, const std::string& t) {
  ASSERT_EQ(::send(s.fd(), t.data(), t.size(), MSG_NOSIGNAL), static_cast<ssize_t>(t.size()));
}

constexpr auto kArrives = 10s;     // bytes on loopback come long before this
constexpr auto kHeld = 300ms;      // how long a frozen link is watched for a leak

struct Pair {
  Socket server;
  TcpRelay relay;
  Socket client;
  Socket upstream;  // the server's side of the relayed connection
  Pair() : server(listening()), relay("127.0.0.1", portOf(server)), client(connectTo(relay.port())),
           upstream(::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC)) {}
};

TEST(TcpRelayTest, ForwardsBothWays) {
  Pair p;
  sendText(p.client, "ping");
  EXPECT_EQ(receive(p.upstream, kArrives), "ping");
  sendText(p.upstream, "pong");
  EXPECT_EQ(receive(p.client, kArrives), "pong");
}

TEST(TcpRelayTest, FrozenHoldsBothWaysKeepsSocketsOpenAndResumeDelivers) {
  Pair p;
  p.relay.freeze();
  sendText(p.client, "up");
  sendText(p.upstream, "down");
  EXPECT_EQ(receive(p.upstream, kHeld), std::nullopt);
  EXPECT_EQ(receive(p.client, kHeld), std::nullopt);

  // A connection made while frozen is accepted and held too.
  Socket late = connectTo(p.relay.port());
  Socket lateUpstream(::accept4(p.server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  sendText(late, "late");
  EXPECT_EQ(receive(lateUpstream, kHeld), std::nullopt);

  p.relay.resume();
  EXPECT_EQ(receive(p.upstream, kArrives), "up");
  EXPECT_EQ(receive(p.client, kArrives), "down");
  EXPECT_EQ(receive(lateUpstream, kArrives), "late");
}

TEST(TcpRelayTest, CutAllClosesEveryLinkAndNewOnesStillWork) {
  Pair p;
  p.relay.cutAll();
  EXPECT_EQ(receive(p.client, kArrives), "");
  EXPECT_EQ(receive(p.upstream, kArrives), "");

  Socket again = connectTo(p.relay.port());
  Socket againUpstream(::accept4(p.server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  sendText(again, "again");
  EXPECT_EQ(receive(againUpstream, kArrives), "again");
}

TEST(TcpRelayTest, AClosedEndIsPassedOn) {
  Pair p;
  sendText(p.client, "bye");
  ::shutdown(p.client.fd(), SHUT_WR);
  EXPECT_EQ(receive(p.upstream, kArrives), "bye");
  EXPECT_EQ(receive(p.upstream, kArrives), "");
}

TEST(TcpRelayTest, DestroyedWhileFrozenClosesItsLinks) {
  Socket server = listening();
  std::optional<TcpRelay> relay(std::in_place, "127.0.0.1", portOf(server));
  Socket client = connectTo(relay->port());
  Socket upstream(::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  relay->freeze();
  relay.reset();
  EXPECT_EQ(receive(client, kArrives), "");
  EXPECT_EQ(receive(upstream, kArrives), "");
}

TEST(TcpRelayTest, RefusingClosesNewConnectionsBeforeTheServerIsReached) {
  Pair p;
  p.relay.refuse();
  Socket refused = connectTo(p.relay.port());
  EXPECT_EQ(receive(refused, kArrives), "");
  pollfd pending{p.server.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, static_cast<int>(kHeld.count())), 0) << "the server saw a connection";
  // The link made before goes on.
  sendText(p.client, "still");
  EXPECT_EQ(receive(p.upstream, kArrives), "still");

  p.relay.refuse(false);
  Socket again = connectTo(p.relay.port());
  Socket againUpstream(::accept4(p.server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  sendText(again, "in");
  EXPECT_EQ(receive(againUpstream, kArrives), "in");
}

TEST(TcpRelayTest, CutAfterPassesOnExactlyThatManyBytesThenClosesTheLink) {
  Pair p;
  p.relay.cutAfter(6);
  sendText(p.client, "abc");
  EXPECT_EQ(receive(p.upstream, kArrives), "abc");
  sendText(p.upstream, "defghij");  // 3 + 7 > 6: only "def" goes on
  std::string got;
  for (std::optional<std::string> r; (r = receive(p.client, kArrives)) && !r->empty();) got += *r;
  EXPECT_EQ(got, "def");
  EXPECT_EQ(receive(p.upstream, kArrives), "");
}

TEST(TcpRelayTest, DelayHoldsEachChunkThatLong) {
  Pair p;
  p.relay.delay(400ms);
  const auto start = std::chrono::steady_clock::now();
  sendText(p.client, "slow");
  EXPECT_EQ(receive(p.upstream, kArrives), "slow");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  p.relay.delay(0ms);
  sendText(p.upstream, "fast");
  EXPECT_EQ(receive(p.client, kArrives), "fast");
}

// The n-th chunk from the clients, whichever link it comes on, is dropped
// with its link or delivered before the link closes; the other links and the
// chunks after it go on as before.
TEST(TcpRelayTest, CutAtChunkCountsChunksOfEveryLinkAndCutsOnlyTheOneThatMeetsIt) {
  struct Case {
    TcpRelay::Cut how;
    std::optional<std::string> serverGets;  // the cut chunk, when it reaches the server
  };
  for (const Case& c : {Case{TcpRelay::Cut::Drop, std::nullopt}, Case{TcpRelay::Cut::AfterSending, "two"}}) {
    SCOPED_TRACE(c.serverGets.value_or("dropped"));
    Pair p;
    Socket other = connectTo(p.relay.port());
    Socket otherUpstream(::accept4(p.server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    p.relay.cutAtChunk(2, c.how);
    sendText(p.client, "one");
    EXPECT_EQ(receive(p.upstream, kArrives), "one");
    EXPECT_FALSE(p.relay.chunkCutDone());
    sendText(other, "two");
    if (c.serverGets) {
      EXPECT_EQ(receive(otherUpstream, kArrives), *c.serverGets);
    }
    EXPECT_EQ(receive(otherUpstream, kArrives), "");
    EXPECT_EQ(receive(other, kArrives), "");  // the client never hears back
    EXPECT_TRUE(p.relay.chunkCutDone());
    EXPECT_EQ(p.relay.chunksCounted(), 2u);
    // Spent: the first link carries on.
    sendText(p.client, "three");
    EXPECT_EQ(receive(p.upstream, kArrives), "three");
    sendText(p.upstream, "four");
    EXPECT_EQ(receive(p.client, kArrives), "four");
  }
}

TEST(TcpRelayTest, ARelayEndsByItselfAfterItsLifetime) {
  Socket server = listening();
  TcpRelay relay("127.0.0.1", portOf(server), 200ms);
  Socket client = connectTo(relay.port());
  Socket upstream(::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_EQ(receive(client, kArrives), "");  // closed when its time ran out
  EXPECT_TRUE(relay.ended());
}

TEST(TcpRelayTest, RefusesATargetOffThisMachine) {
  EXPECT_THROW(TcpRelay("192.0.2.1", 5432), std::runtime_error);
}

}  // namespace
}  // namespace norva::testing
