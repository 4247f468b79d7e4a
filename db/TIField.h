#pragma once
// A result column of an open query, read by name on the current row.
// Values are delivered as the connection's mapping rules describe: fixed
// point as floating point or currency, text blobs as text, integers as
// integers, dates as dates, time stamps as date-times.
#include "base/DateTime.h"
#include "db/TipoDado.h"
#include "db/Valor.h"

#include <cstdint>
#include <string>

namespace norva::db {

class TTIField {
 public:
  TTIField(std::string nome, TipoDado tipo) : nome_(std::move(nome)), tipo_(tipo) {}

  const std::string& FieldName() const { return nome_; }
  TipoDado DataType() const { return tipo_; }

  bool IsNull() const { return valor_.nulo(); }
  // NULL reads as "" / 0 / 0 / 30/12/1899, as the original datasets did.
  // Numbers are written as plain decimals: a ".", no trailing zeros, never an
  // exponent nor "-0" (floating point rounded to 15 significant digits, 7 for
  // a single-precision column); dates as dd/mm/yyyy, times as hh:nn:ss,
  // date-times as both (the time left out at midnight).
  std::string AsString() const;
  double AsFloat() const;
  std::int64_t AsInteger() const;
  base::DateTime AsDateTime() const;
  bool AsBoolean() const;

  // The raw value in the form of the delivered type.
  const Valor& valor() const { return valor_; }
  Valor& valor() { return valor_; }

 private:
  std::string nome_;
  TipoDado tipo_;
  Valor valor_;
};

// Turns a value of a column's source form into the form of the delivered type
// `destino` (in place).
void converteValor(Valor& v, TipoDado destino);

}  // namespace norva::db
