#pragma once
// The statements of the document flows as the query receives them (lines
// joined by CR LF), for the timing of the system's own statements.
#include <string>
#include <vector>

namespace norva::bench {

struct StatementFluxo {
  std::string nome;
  std::string texto;
};

std::vector<StatementFluxo> statementsDosFluxos();

}  // namespace norva::bench
