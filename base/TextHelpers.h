#pragma once
// Small text functions the flows use to turn ERP values and platform answers
// into the forms that logs, keys and settlement documents need. Pure; none
// raises. Lengths count 16-bit characters, as the ERP does.
#include <string>
#include <string_view>

namespace norva::base {

// x left-padded with "0" to iTam characters; a longer x is never cut.
std::string ZeroE(std::string_view x, int iTam);

// Re-decodes a text whose UTF-8 bytes were read one byte per character in the
// 8-bit code page; invalid UTF-8 becomes U+FFFD.
std::string ConverteUTF8(std::string_view Texto);

// Accented Portuguese letters (and ñ) replaced by their plain forms.
std::string RemoverAcentos(std::string_view Texto);

// The amount in the general format (at most 15 significant digits, no
// thousands separator) with "." as the decimal separator, written in full:
// never an exponent, never "-0".
std::string PermanecePonto(double pvValor);

// Tax id without punctuation: ASCII digits and letters (upper-cased) only.
std::string LimpaCpfCnpj(std::string_view psValor);

}  // namespace norva::base
