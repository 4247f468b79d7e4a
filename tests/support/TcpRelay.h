#pragma once
// Test support: a TCP relay on the loopback interface that stands between a
// client and a server and can misbehave on command, to test what a client
// does when its network link freezes or breaks.
//
// Clients connect to 127.0.0.1:port(); each accepted connection gets its own
// connection to the target, and bytes are copied both ways. One worker
// thread serves every connection with poll(); it is joined by the destructor,
// which also closes every socket. The target must be a loopback address.
// A relay a test forgets ends by itself after its lifetime (ten minutes by
// default): its links close and it accepts nothing more.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace norva::testing {

class TcpRelay {
 public:
  // Listens on 127.0.0.1 on a port the system picks; throws when the target
  // is not on the loopback interface or the socket cannot be set up.
  TcpRelay(std::string targetHost, int targetPort,
           std::chrono::milliseconds lifetime = std::chrono::minutes(10));
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const;

  // Stop forwarding in both directions, keeping every socket open: to both
  // ends the link looks alive but silent. Connections accepted meanwhile are
  // held the same way. Returns once the worker forwards nothing more.
  void freeze();
  // Forward again, what was held included.
  void resume();
  // Close every relayed connection (both of its sockets) now; the listening
  // socket stays. Returns once they are closed.
  void cutAll();
  // New connections are closed as soon as they are accepted (the server is
  // never reached), until refuse(false).
  void refuse(bool on = true);
  // Each link is closed once it has passed on `bytes` bytes (both ways
  // together, counted from its start); 0 lifts the rule.
  void cutAfter(std::size_t bytes);
  // Every chunk read is held this long before it goes on; 0 lifts it.
  void delay(std::chrono::milliseconds d);

  // What happens to the chunk that meets a cutAtChunk rule.
  enum class Cut {
    Drop,          // the link closes and the chunk never reaches the server
    AfterSending,  // the chunk reaches the server, then the link closes: the
                   // server got the request, the client never gets the answer
  };
  // Counts the chunks read from clients, every link together, from now on;
  // the n-th (1 for the next) is handled by `how`, the rule is then spent.
  // A cut at each chunk in turn is a cut at each point of a client's
  // conversation, whatever its protocol. Arming again starts a new count;
  // n = 0 disarms.
  void cutAtChunk(std::size_t n, Cut how);
  // Chunks counted since the rule was last armed, and whether it has cut.
  std::size_t chunksCounted() const;
  bool chunkCutDone() const;
  // Whether the relay has stopped (its lifetime ran out, or it broke).
  bool ended() const;

 private:
  struct State;
  // Hands a change to the worker and waits until the worker has taken it.
  void command(void (*change)(State&));
  void run();

  std::unique_ptr<State> s_;
  std::thread worker_;
};

}  // namespace norva::testing
