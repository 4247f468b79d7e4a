/*
 * Reads one result column's value in whatever form the driver delivered it and turns it into text,
 * floating point, integer, date-time or boolean on request. converteValor first reshapes a fetched
 * value into the form of the column's delivered type, so later reads see that form and AsString
 * can lay it out. Exact decimals travel as an int64 with a scale and are rescaled with rounding
 * half away from zero. Dates and times are milliseconds that are split at day boundaries. Text
 * that does not parse raises EDatabaseError with kCodigoUso.
 */
#include "db/TIField.h"

#include "base/CodePage.h"
#include "base/Decimal.h"
#include "base/Texto.h"
#include "db/EDatabaseError.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace norva::db {
namespace {

// Milliseconds in one day, used to split a date-time into its day and its time of day.
constexpr std::int64_t kMsPorDia = 86'400'000;

// Exact powers of ten from 10^0 to 10^18, the largest that fits in an int64.
constexpr std::int64_t kPot10[] = {1,
                                   10,
                                   100,
                                   1'000,
                                   10'000,
                                   100'000,
                                   1'000'000,
                                   10'000'000,
                                   100'000'000,
                                   1'000'000'000,
                                   10'000'000'000,
                                   100'000'000'000,
                                   1'000'000'000'000,
                                   10'000'000'000'000,
                                   100'000'000'000'000,
                                   1'000'000'000'000'000,
                                   10'000'000'000'000'000,
                                   100'000'000'000'000'000,
                                   1'000'000'000'000'000'000};

// Exponents 0 to 18 come from the table. Negative or larger exponents fall back to std::pow.
double pot10(int e) { return e >= 0 && e <= 18 ? static_cast<double>(kPot10[e]) : std::pow(10.0, e); }

// The value stands for v / 10^escala, so 12345 at scale 2 becomes 123.45.
double decimalParaReal(std::int64_t v, int escala) { return static_cast<double>(v) / pot10(escala); }

// Rescales an exact decimal, rounding half away from zero when digits go.
std::int64_t reescala(std::int64_t v, int de, int para) {
  if (de == para) return v;
  // Adding digits only multiplies, so no rounding is needed.
  if (para > de) return v * kPot10[para - de];
  // Example: reescala(125, 1, 0) gives d = 10, q = 12 and r = 5. Since 2·5 ≥ 10 it returns 13. For
  // -125, q = -12 and r = -5, giving -13.
  const std::int64_t d = kPot10[de - para];
  const std::int64_t q = v / d;
  const std::int64_t r = v % d;
  // C++ division truncates toward zero, so the rounding step moves q away from zero, in the
  // direction of v's sign.
  if (2 * (r < 0 ? -r : r) >= d) return v < 0 ? q - 1 : q + 1;
  return q;
}

// Floor division, so instants before the epoch fall on the previous day. For ms = -1, d = 0 and
// the remainder is -1, so the day is -1.
std::int64_t diaDe(std::int64_t ms) {
  std::int64_t d = ms / kMsPorDia;
  if (ms % kMsPorDia < 0) --d;
  return d;
}

// Lays out v / 10^escala with a "." and no trailing zeros. For example, (1200, 4) becomes "01200",
// then "0.1200", then "0.12". (-5, 3) becomes "-0.005".
std::string textoDecimal(std::int64_t v, int escala) {
  const bool negativo = v < 0;
  std::string digitos = std::to_string(v);
  // The sign is dropped while digits are padded and the point is placed, and put back at the end.
  if (negativo) digitos.erase(0, 1);
  if (escala > 0) {
    // Left-pads with zeros so at least one digit stands before the point.
    if (static_cast<int>(digitos.size()) <= escala) digitos.insert(0, escala - digitos.size() + 1, '0');
    digitos.insert(digitos.size() - escala, 1, '.');
    while (digitos.back() == '0') digitos.pop_back();
    // A value with no fraction left, such as "3.", loses its point.
    if (digitos.back() == '.') digitos.pop_back();
  }
  return negativo && digitos != "0" ? "-" + digitos : digitos;
}

// The general form of the platform's float fields: 15 significant digits,
// 7 for a single-precision column (its own precision; more would show the
// noise of its binary value), written in full so that a key, an XML or a log
// line built from the text never carries an exponent.
std::string textoReal(double d, TipoDado tipo) { return base::plainDecimal(d, tipo == TipoDado::dtSingle ? 7 : 15); }

// Message for text that cannot be read as the requested kind. It names the text and the field, and
// is always raised with kCodigoUso.
[[noreturn]] void invalido(const std::string& texto, const std::string& campo, const char* oque) {
  throw EDatabaseError("'" + texto + "' não é " + oque + " válido (campo " + campo + ")", kCodigoUso);
}

}  // namespace

// Source forms the destination does not name are left as they are, and so is every value for the
// other types.
void converteValor(Valor& v, TipoDado destino) {
  using F = Valor::Forma;
  // NULL keeps its form whatever the destination.
  if (v.forma == F::Nulo) return;
  switch (destino) {
    case TipoDado::dtDouble:
    case TipoDado::dtSingle:
      if (v.forma == F::Decimal) v.defineReal(decimalParaReal(v.inteiro, v.escala));
      else if (v.forma == F::Inteiro) v.defineReal(static_cast<double>(v.inteiro));
      break;
    case TipoDado::dtCurrency:
      // Currency is held at scale 4. For example, 12345 at scale 2 becomes reescala(12345, 2, 4) =
      // 1234500.
      if (v.forma == F::Decimal) v.defineDecimal(reescala(v.inteiro, v.escala, 4), 4);
      else if (v.forma == F::Inteiro) v.defineDecimal(v.inteiro * 10'000, 4);
      else if (v.forma == F::Real) v.defineDecimal(std::llround(v.real * 10'000.0), 4);
      break;
    case TipoDado::dtInt16:
    case TipoDado::dtInt32:
    case TipoDado::dtInt64:
      if (v.forma == F::Decimal) v.defineInteiro(reescala(v.inteiro, v.escala, 0));
      else if (v.forma == F::Real) v.defineInteiro(static_cast<std::int64_t>(std::nearbyint(v.real)));
      break;
    case TipoDado::dtDate:
      // Truncates the instant to midnight of its own day.
      if (v.forma == F::DataHora) v.inteiro = diaDe(v.inteiro) * kMsPorDia;
      break;
    case TipoDado::dtTime:
      // Keeps only the milliseconds since midnight, so the result lies in [0, kMsPorDia).
      if (v.forma == F::DataHora) v.inteiro -= diaDe(v.inteiro) * kMsPorDia;
      break;
    default:
      break;
  }
}

std::string TTIField::AsString() const {
  using F = Valor::Forma;
  switch (valor_.forma) {
    case F::Nulo: return {};
    // Scale-free integers need no layout beyond std::to_string.
    case F::Inteiro: return std::to_string(valor_.inteiro);
    case F::Real: return textoReal(valor_.real, tipo_);
    case F::Decimal: return textoDecimal(valor_.inteiro, valor_.escala);
    case F::Texto: return valor_.texto;
    // Byte data is taken as code-page text and returned converted to UTF-8.
    case F::Bytes: return base::codePageToUtf8(valor_.texto);
    case F::Booleano: return valor_.inteiro ? "True" : "False";
    case F::DataHora: {
      const auto dt = base::DateTime::fromMillis(valor_.inteiro);
      const std::string data =
          base::twoDigits(dt.day) + "/" + base::twoDigits(dt.month) + "/" + std::to_string(dt.year);
      const std::string hora =
          base::twoDigits(dt.hour) + ":" + base::twoDigits(dt.minute) + ":" + base::twoDigits(dt.second);
      // The column's declared type chooses how much of the date-time is shown.
      if (tipo_ == TipoDado::dtDate) return data;
      if (tipo_ == TipoDado::dtTime) return hora;
      return base::formatBrazilianDateTime(dt);
    }
  }
  return {};
}

double TTIField::AsFloat() const {
  using F = Valor::Forma;
  switch (valor_.forma) {
    case F::Nulo: return 0.0;
    case F::Inteiro:
    case F::Booleano: return static_cast<double>(valor_.inteiro);
    case F::Real: return valor_.real;
    case F::Decimal: return decimalParaReal(valor_.inteiro, valor_.escala);
    // Date-times read as their serial day number with the time as a fraction.
    case F::DataHora: return base::DateTime::fromMillis(valor_.inteiro).toSerial();
    case F::Texto:
    case F::Bytes: {
      // Text counts as a number only if the whole trimmed string parses. A decimal comma is
      // accepted by turning each "," into ".", so "1,5" reads as 1.5. An empty string, "1.5x" or
      // an out-of-range value raises.
      std::string t = base::trim(AsString());
      for (char& c : t)
        if (c == ',') c = '.';
      double d = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) invalido(AsString(), nome_, "um número");
      return d;
    }
  }
  return 0.0;
}

std::int64_t TTIField::AsInteger() const {
  using F = Valor::Forma;
  switch (valor_.forma) {
    case F::Nulo: return 0;
    case F::Inteiro:
    case F::Booleano: return valor_.inteiro;
    // Halves follow the current rounding mode, by default to even. This differs from the decimal
    // branch, which rounds away from zero.
    case F::Real: return static_cast<std::int64_t>(std::nearbyint(valor_.real));
    case F::Decimal: return reescala(valor_.inteiro, valor_.escala, 0);
    // A date-time reads as its day count from the epoch of its milliseconds.
    case F::DataHora: return diaDe(valor_.inteiro);
    case F::Texto:
    case F::Bytes: {
      const std::string t = base::trim(AsString());
      std::int64_t i = 0;
      // Base 10 only. "12.5" stops parsing at the point and so raises, as does a value outside
      // int64.
      const auto r = std::from_chars(t.data(), t.data() + t.size(), i);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) invalido(AsString(), nome_, "um inteiro");
      return i;
    }
  }
  return 0;
}

base::DateTime TTIField::AsDateTime() const {
  using F = Valor::Forma;
  switch (valor_.forma) {
    // NULL gives a default-constructed DateTime.
    case F::Nulo: return base::DateTime{};
    case F::DataHora: return base::DateTime::fromMillis(valor_.inteiro);
    case F::Texto:
    case F::Bytes: {
      const auto dt = base::parseBrazilianDateTime(base::trim(AsString()));
      if (!dt) invalido(AsString(), nome_, "uma data");
      return *dt;
    }
    // Numbers, decimals and booleans are taken as a serial day number through AsFloat.
    default: return base::DateTime::fromSerial(AsFloat());
  }
}

bool TTIField::AsBoolean() const {
  using F = Valor::Forma;
  if (valor_.forma == F::Nulo) return false;
  if (valor_.forma == F::Texto || valor_.forma == F::Bytes) {
    const std::string t = base::asciiUpper(base::trim(AsString()));
    // Compared after trimming and upper-casing, so " sim" is rejected while " s " is true.
    if (t == "TRUE" || t == "T" || t == "S" || t == "1") return true;
    // Blank text counts as false rather than invalid.
    if (t == "FALSE" || t == "F" || t == "N" || t == "0" || t.empty()) return false;
    invalido(AsString(), nome_, "um valor lógico");
  }
  // Every other form is true when its numeric value is non-zero.
  return AsFloat() != 0.0;
}

}  // namespace norva::db
