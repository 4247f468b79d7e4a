#pragma once
// UTF-8 to and from the UTF-16 of the Windows calls (the "W" functions), for
// the Windows sides of the seams only. Bytes that are not UTF-8 become
// U+FFFD, as the system's own conversion does.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace norva::base {

std::wstring largo(std::string_view utf8);
std::string estreito(std::wstring_view texto);

}  // namespace norva::base
#endif
