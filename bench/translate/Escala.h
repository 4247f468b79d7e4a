#pragma once
// Statements of a chosen size built from many copies of one construct of the
// base dialect, for the per-KB scaling of the translation passes.
#include <cstddef>
#include <string>
#include <vector>

namespace norva::bench {

struct CasoEscala {
  std::string nome;  // the construct
  std::string tipo;  // the database kind it is translated for
  // The n-th copy of the construct (copies differ, as real statements do).
  std::string (*parte)(std::size_t n);
};

// One case per pass whose work grows with the statement, and the mix of all
// of them on each kind.
std::vector<CasoEscala> casosEscala();

// A statement of about `bytes` bytes: a SELECT whose list is made of copies.
std::string statementDeTamanho(const CasoEscala& caso, std::size_t bytes);

}  // namespace norva::bench
