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
  // Empty when the path cannot be read: the current directory is never a stand-in.
  auto p = executablePath();
  return p.empty() ? p : p.parent_path();
}

}  // namespace norva::base
