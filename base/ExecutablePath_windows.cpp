#include "base/Runtime.h"

#include <windows.h>

#include <string>

namespace norva::base {

std::filesystem::path executablePath() {
  // GetModuleFileNameW truncates silently when the buffer is short (it
  // answers the buffer's size): grow it until the whole path fits.
  std::wstring caminho(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
    if (n == 0) return {};
    if (n < caminho.size()) {
      caminho.resize(n);
      return std::filesystem::path(caminho);
    }
    if (caminho.size() >= 32768) return {};
    caminho.resize(caminho.size() * 2);
  }
}

std::filesystem::path executableFolder() {
  // Empty when the path cannot be read: the current directory (the system
  // folder, for a service) is never a stand-in.
  auto p = executablePath();
  return p.empty() ? p : p.parent_path();
}

}  // namespace norva::base
