/*
 * Converts bytes to and from Base64 text in the standard alphabet. Encoding packs each three bytes
 * into four six-bit symbols and pads the tail with "=". Decoding feeds six bits per symbol into an
 * accumulator and emits a byte whenever eight are ready.
 */
#include "base/Base64.h"

namespace norva::base {
namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valor(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    // Three bytes make a 24-bit value, read as four 6-bit indexes, high bits first.
    out += {kAlfabeto[v >> 18], kAlfabeto[(v >> 12) & 63], kAlfabeto[(v >> 6) & 63], kAlfabeto[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    // With one byte left there are two symbols and "==": "M" (0x4D) gives "TQ==".
    out += {kAlfabeto[v >> 18], kAlfabeto[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlfabeto[v >> 18], kAlfabeto[(v >> 12) & 63], kAlfabeto[(v >> 6) & 63], '='};
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  int pad = 0;
  std::size_t simbolos = 0;
  for (char c : text) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      ++simbolos;
      continue;
    }
    const int v = valor(c);
    if (v < 0 || pad > 0) return std::nullopt;  // a symbol after the padding
    ++simbolos;
    // Only the low bits of acc are ever read back, so older bits shifted off the top do no harm.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Padding counts as a symbol, so the text must come in whole groups of four, with at most two
  // "=".
  if (simbolos % 4 != 0 || pad > 2) return std::nullopt;
  return out;
}

}  // namespace norva::base
