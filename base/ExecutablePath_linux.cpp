#include "base/Runtime.h"

#include <system_error>

namespace norva::base {

std::filesystem::path executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return p;
}

std::filesystem::path executableFolder() {
  auto p = executablePath();
  return p.empty() ? std::filesystem::current_path() : p.parent_path();
}

}  // namespace norva::base
