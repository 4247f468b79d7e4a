#pragma once
// The wrapper's one error: its own fixed messages (code 0), or a failed
// operating-system call, with the system's code and text.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace norva::scm {

class ServiceManagerError : public std::runtime_error {
 public:
  explicit ServiceManagerError(const std::string& message, std::uint32_t osCode = 0)
      : std::runtime_error(message), osCode_(osCode) {}
  std::uint32_t osCode() const noexcept { return osCode_; }

 private:
  std::uint32_t osCode_;
};

}  // namespace norva::scm
