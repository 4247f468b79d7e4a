#include "service/LinhaComando.h"

#include <gtest/gtest.h>

#include <sstream>

namespace norva::service {
namespace {

struct Saida {
  int status;
  std::string out;
  std::string err;
};

Saida executa(const std::vector<std::string>& args, const std::string& entrada = {}) {
  std::istringstream in(entrada);
  std::ostringstream out;
  std::ostringstream err;
  const int status = executaLinhaComando(args, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(LinhaComando, TranslateReadsStdinAndWritesTheStatementAsSent) {
  const auto s = executa({"translate", "--kind", "PG"}, "SELECT CURRENT_DATE FROM X\nWHERE A = 'CURRENT_DATE'");
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("\r\nWHERE A = 'CURRENT_DATE'\r\n"), std::string::npos) << s.out;
  EXPECT_EQ(s.out.substr(s.out.size() - 2), "\r\n");
}

TEST(LinhaComando, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* texto;  // expected in stdout (status 0) or stderr
  };
  const Case cases[] = {
      {{}, 64, "usage: norva-integra"},
      {{"help"}, 0, "usage: norva-integra"},
      {{"run", "--help"}, 0, "usage: norva-integra"},
      {{"frobnicate"}, 64, "unknown command 'frobnicate'"},
      {{"run", "--bogus"}, 64, "unknown option --bogus"},
      {{"run", "--start-wait", "soon"}, 64, "--start-wait needs a number"},
      {{"run", "--home"}, 64, "--home needs a value"},
      {{"check", "--home", "/nonexistent/norva"}, 66, "/nonexistent/norva"},
      {{"translate"}, 1, "--kind"},
  };
  for (const auto& c : cases) {
    const auto s = executa(c.args);
    EXPECT_EQ(s.status, c.status) << c.texto;
    EXPECT_NE((c.status == 0 ? s.out : s.err).find(c.texto), std::string::npos) << c.texto << ": " << s.out << s.err;
  }
}

}  // namespace
}  // namespace norva::service
