#pragma once
// The data module's own error: a TI.ini it cannot work with, a schema upgrade
// that failed.
#include <stdexcept>

namespace norva::erp {

class ErroERP : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace norva::erp
