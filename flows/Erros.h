#pragma once
// The error of the flows layer: an answer of the platform that a flow cannot
// read. It ends the flow and reaches the pass, which logs its message. Errors
// of the database and of the exchange cross this layer as they are.
#include <stdexcept>

namespace norva::flows {

class ErroFluxo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace norva::flows
