#pragma once
// The error of the flows layer: a batch status answer that gives no verdict
// the flow can read. The confirmation flow takes it as no answer for that
// row (one log line, the row stays "I"); it never reaches the pass. Errors of
// the database and of the exchange cross this layer as they are.
#include <stdexcept>

namespace norva::flows {

class ErroFluxo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace norva::flows
