// How `once` tells its console how far an upload walk has come, and how
// `status` tells the time a backlog needs.
#include "service/ciclo/ProgressoEnvio.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace norva::testing {
namespace {

using namespace std::chrono_literals;
using service::AvancoEnvio;

// TextoTempo rounds to the nearest minute, half a minute going up: 29 999 ms stays under a minute,
// and 30 s and 59.5 s (500 ms × 119) give 1 min. 59 min 30 s gives 60 min, which is then written
// as hours and two-digit minutes. 50 000 s (500 ms × 100 000) is 833 min, so 13 h 53 min, and 25 h
// stays in hours.
TEST(ProgressoTexto, TheTimeLeftIsRoundedToTheMinuteAndShownInHoursPastAnHour) {
  struct Caso {
    std::chrono::milliseconds d;
    const char* texto;
  };
  const std::vector<Caso> casos = {
      {0ms, "less than 1 min"},
      {29'999ms, "less than 1 min"},
      {30'000ms, "about 1 min"},
      {500ms * 119, "about 1 min"},
      {10min, "about 10 min"},
      {59min + 29s, "about 59 min"},
      {59min + 30s, "about 1 h 00 min"},
      {2h + 5min, "about 2 h 05 min"},
      {500ms * 100'000, "about 13 h 53 min"},
      {25h, "about 25 h 00 min"},
  };
  for (const auto& c : casos) EXPECT_EQ(service::TextoTempo(c.d), c.texto) << c.d.count() << " ms";
}

// The time left is the rows still to do times the pace: 1000 of 3000 at 500 ms leaves 1000 s,
// about 16.7 min, shown as 17. With nothing left the time gives way to "done", and a walk that
// goes past the count raises the count to the rows done.
TEST(ProgressoTexto, TheLineTellsTheRowsDoneOfTheCountAndTheTimeTheRestNeedsAtThePace) {
  struct Caso {
    std::int64_t feitas, total;
    std::chrono::milliseconds ritmo;
    const char* texto;
  };
  const std::vector<Caso> casos = {
      {0, 120, 500ms, "0 of 120, about 1 min left"},
      {119, 120, 500ms, "119 of 120, less than 1 min left"},
      {120, 120, 500ms, "120 of 120, done"},
      {0, 3000, 500ms, "0 of 3000, about 25 min left"},
      {1000, 3000, 500ms, "1000 of 3000, about 17 min left"},
      {0, 100'000, 500ms, "0 of 100000, about 13 h 53 min left"},
      {0, 100, 2s, "0 of 100, about 3 min left"},
      // Rows the ERP added after the count are walked too.
      {5, 4, 500ms, "5 of 5, done"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(service::TextoProgresso(c.feitas, c.total, c.ritmo), c.texto) << c.feitas << "/" << c.total;
  }
}

class ProgressoConsoleTest : public TempHomeTest {};

// On a terminal each update starts with a carriage return and is padded with blanks to the length
// of the line it overwrites, so the shorter "done" line erases the tail of a "left" line. The call
// that ends the walk writes the line once more, then a newline.
TEST_F(ProgressoConsoleTest, OnATerminalOneLineIsRewrittenInPlaceAndEndedWhenTheWalkEnds) {
  std::ostringstream saida;
  auto observa = service::progressoNoConsole(saida, /*terminal=*/true, 500ms);
  observa(AvancoEnvio{"1", 0, 2, false});
  observa(AvancoEnvio{"1", 1, 2, false});
  observa(AvancoEnvio{"1", 2, 2, false});
  observa(AvancoEnvio{"1", 2, 2, true});
  // The next walk begins on a line of its own.
  observa(AvancoEnvio{"2", 0, 1, false});
  observa(AvancoEnvio{"2", 1, 1, true});
  const std::string longa = "1 NOTAS ENTRADA: 0 of 2, less than 1 min left";
  const std::string curta = "1 NOTAS ENTRADA: 2 of 2, done";
  const std::string blancos(longa.size() - curta.size(), ' ');
  EXPECT_EQ(saida.str(), "\r" + longa + "\r1 NOTAS ENTRADA: 1 of 2, less than 1 min left" + "\r" + curta + blancos +
                             "\r" + curta + "\n" + "\r2 CTE: 0 of 1, less than 1 min left" + "\r2 CTE: 1 of 1, done" +
                             std::string(std::string("0 of 1, less than 1 min left").size() -
                                             std::string("1 of 1, done").size(),
                                         ' ') +
                             "\n");
}

// Here nothing is rewritten: there is a line at the first update, another once a minute has passed
// on the clock since the last line, and one at the end. At 500 ms per row the minute falls at row
// 120, where 180 rows remain (90 s, shown as 2 min), and the stop at row 150 leaves 75 s (1 min).
// Walk "3" ends within the minute, so only its first and last lines appear.
TEST_F(ProgressoConsoleTest, ElsewhereAPlainLineAtTheStartOneAMinuteByTheClockAndOneAtTheEnd) {
  std::ostringstream saida;
  auto observa = service::progressoNoConsole(saida, /*terminal=*/false, 500ms);
  observa(AvancoEnvio{"0", 0, 300, false});
  for (std::int64_t n = 1; n <= 150; ++n) {
    clock().advance(500ms);  // the pace: a line after 120 rows
    observa(AvancoEnvio{"0", n, 300, false});
  }
  observa(AvancoEnvio{"0", 150, 300, true});  // a stop request ended it
  observa(AvancoEnvio{"3", 0, 1, false});
  observa(AvancoEnvio{"3", 1, 1, false});
  observa(AvancoEnvio{"3", 1, 1, true});
  EXPECT_EQ(saida.str(),
            "0 NOTAS SAIDA: 0 of 300, about 3 min left\n"
            "0 NOTAS SAIDA: 120 of 300, about 2 min left\n"
            "0 NOTAS SAIDA: 150 of 300, about 1 min left\n"
            "3 NFCE: 0 of 1, less than 1 min left\n"
            "3 NFCE: 1 of 1, done\n");
}

// A walk with a count of zero writes nothing, at its start or its end, in either mode.
TEST_F(ProgressoConsoleTest, AWalkWithNothingToDoShowsNothing) {
  for (const bool terminal : {true, false}) {
    std::ostringstream saida;
    auto observa = service::progressoNoConsole(saida, terminal, 500ms);
    observa(AvancoEnvio{"0", 0, 0, false});
    observa(AvancoEnvio{"0", 0, 0, true});
    EXPECT_EQ(saida.str(), "") << terminal;
  }
}

// A clock moved back before the last line's time gives a line at once and counts the next minute
// from there, so lines are not held back until the clock catches up.
TEST_F(ProgressoConsoleTest, AClockSetBackStartsTheIntervalAgainInsteadOfSilencingIt) {
  std::ostringstream saida;
  auto observa = service::progressoNoConsole(saida, /*terminal=*/false, 500ms);
  observa(AvancoEnvio{"0", 0, 10, false});
  clock().advance(-1h);
  observa(AvancoEnvio{"0", 1, 10, false});
  EXPECT_EQ(saida.str(), "0 NOTAS SAIDA: 0 of 10, less than 1 min left\n0 NOTAS SAIDA: 1 of 10, less than 1 min left\n");
}

}  // namespace
}  // namespace norva::testing
