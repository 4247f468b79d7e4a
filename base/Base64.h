#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace norva::base {

std::string base64Encode(std::string_view bytes);

// Standard alphabet with "=" padding; blanks and line breaks are skipped.
// nullopt when the text holds anything else or is cut short.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace norva::base
