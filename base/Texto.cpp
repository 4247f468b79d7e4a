/*
 * UTF-8 decoding and encoding done by hand. Every decoder here (toUtf32, toUtf16, utf16Length,
 * utf16Left) goes through forEachCodePoint, so an invalid byte becomes U+FFFD the same way in
 * each. appendUtf8 is the single encoder behind fromUtf32, fromUtf16 and utf16Left. The remaining
 * helpers work on raw bytes: trimming, blanking control characters, ASCII case, substring
 * replacement, and the SQL value mark that sqlQuote adds and withoutSqlValueMarks strips.
 */
#include "base/Texto.h"

namespace norva::base {

// Picks the length by range: one byte below 0x80, two below 0x800, three below 0x10000, four
// above; U+00E9, for example, gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void forEachCodePoint(std::string_view s, const std::function<void(char32_t, bool)>& f) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      f(b0, true);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0;
    char32_t min = 0;
    // The lead byte fixes the length and the least value that length may carry; a lead byte of
    // 0x80..0xBF or 0xF8..0xFF leaves len at 0 and so counts as invalid.
    if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
    // A sequence cut short by the end of the text is invalid.
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and
    // surrogates.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (ok) {
      f(c, true);
      i += static_cast<std::size_t>(len);
    } else {
      // Only the lead byte is consumed, so the bytes after it are decoded afresh: "\xE9A" yields
      // U+FFFD, then 'A'.
      f(kReplacementChar, false);
      ++i;
    }
  }
}

std::u32string toUtf32(std::string_view utf8) {
  std::u32string out;
  // The byte count bounds the code point count, so one reserve is enough.
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&](char32_t c, bool) { out.push_back(c); });
  return out;
}

std::string fromUtf32(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&](char32_t c, bool) {
    // Past the BMP a code point becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  });
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    // A high surrogate followed by a low one is joined and both units consumed; a lone surrogate
    // of either kind falls to the next branch and becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, kReplacementChar);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  // An invalid byte counts one unit, as the U+FFFD that stands for it.
  forEachCodePoint(utf8, [&](char32_t c, bool) { units += c >= 0x10000 ? 2 : 1; });
  return units;
}

std::string utf16Left(std::string_view utf8, std::size_t units) {
  // No UTF-16 unit takes more than three bytes (a pair of units, four), so
  // the answer lies in this prefix: the rest is never looked at.
  if (units < utf8.size() / 4) utf8 = utf8.substr(0, units * 4 + 4);
  // Invalid bytes are written out as U+FFFD, so the result can differ from the input's bytes.
  std::string out;
  std::size_t used = 0;
  bool full = false;
  forEachCodePoint(utf8, [&](char32_t c, bool) {
    if (full) return;
    const std::size_t w = c >= 0x10000 ? 2 : 1;
    // The first character that does not fit sets `full`, and every later one is ignored: with
    // units 3, "ab😀c" gives "ab", never "abc".
    if (used + w > units) {
      full = true;
      return;
    }
    used += w;
    appendUtf8(out, c);
  });
  return out;
}

std::string trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string semControles(std::string_view utf8) {
  std::string out(utf8);
  // out.size() is read on each pass because the replacements below shorten the string; the loop
  // then resumes after the inserted blank.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x20 || b == 0x7F) {
      out[i] = ' ';
    } else if (b == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(out[i + 1]) <= 0x9F) {
      out.replace(i, 2, " ");  // U+0080..U+009F
    } else if (b == 0xE2 && i + 2 < out.size() && out[i + 1] == '\x80' &&
               (out[i + 2] == '\xA8' || out[i + 2] == '\xA9')) {
      out.replace(i, 3, " ");  // U+2028, U+2029
    }
  }
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // Unequal sizes answer false without making the two upper-cased copies.
  return a.size() == b.size() && asciiUpper(a) == asciiUpper(b);
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without advancing, so the text comes back
  // unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search resumes past the match: s "aaa" with from "aa" gives `to` followed by "a".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string sqlQuote(std::string_view value) {
  std::string out;
  // Room for the mark and two quotes; doubled quotes may still grow the string.
  out.reserve(value.size() + kSqlValueMark.size() + 2);
  // For O'Brien the result is the mark, then 'O''Brien'.
  out.append(kSqlValueMark).push_back('\'');
  for (char c : value) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::string withoutSqlValueMarks(std::string_view sql) {
  // Skips the replace pass when no mark is present.
  if (sql.find(kSqlValueMark) == std::string_view::npos) return std::string(sql);
  return replaceAll(sql, kSqlValueMark, "");
}

}  // namespace norva::base
