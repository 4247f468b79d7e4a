#pragma once
// How far an upload walk has come, told to whoever watches it: the console
// of `once` (an administrator waiting on a backlog of thousands of documents
// at half a second each wants to know whether to wait), never the service,
// whose walks nobody watches and whose operation log keeps its lines as they
// are.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace norva::service {

// Where one upload walk (the pass of type code `tipo`) stands: `feitas` of
// the `total` rows its selection counted at the start; `terminou` once, at
// its end, whatever ended it.
struct AvancoEnvio {
  std::string tipo;
  std::int64_t feitas = 0;
  std::int64_t total = 0;
  bool terminou = false;
};
using ObservadorEnvio = std::function<void(const AvancoEnvio&)>;

// A time left at a glance: "less than 1 min", "about 12 min", "about 2 h 05 min".
std::string TextoTempo(std::chrono::milliseconds d);

// "n of N, about M min left" at `ritmo` per row left, "N of N, done" when none is.
std::string TextoProgresso(std::int64_t feitas, std::int64_t total, std::chrono::milliseconds ritmo);

// How often a console that is not a terminal (a pipe, a file, cron's mail)
// gets a line: one at the start, one each interval by the clock and one at
// the end. One line per row would bury whatever else the output holds.
inline constexpr std::chrono::seconds kIntervaloLinhasProgresso{60};

// The walk's progress on `saida`, as "0 NOTAS SAIDA: 3 of 120, about 1 min
// left". On a terminal one line rewritten in place ("\r") at every row and
// ended by a line break when the walk ends; otherwise plain lines (see
// kIntervaloLinhasProgresso). A walk with nothing to do shows nothing.
// `saida` must outlive the observer.
ObservadorEnvio progressoNoConsole(std::ostream& saida, bool terminal, std::chrono::milliseconds ritmo);

}  // namespace norva::service
