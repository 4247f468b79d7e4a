/*
 * Converts between UTF-8 and the wide strings of the Windows calls, calling each Win32 conversion
 * twice: first with no buffer to learn the length, then to fill a string of that size. Empty input
 * returns at once, because those calls fail on a zero length.
 */
#include "base/TextoLargo.h"

#include <windows.h>

namespace norva::base {

std::wstring largo(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string estreito(std::wstring_view texto) {
  if (texto.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace norva::base
