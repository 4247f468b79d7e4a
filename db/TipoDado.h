#pragma once
// Data types of result columns and the type mapping rules of a connection.
// A driver describes each column by its source type (with precision, scale
// and size); the connection's rules decide the type the column is delivered
// as, exactly as the original data-access platform's rules did.
#include <optional>
#include <string_view>
#include <vector>

#include "db/translate/TipoBanco.h"

namespace norva::db {

enum class TipoDado {
  dtUnknown,
  dtBoolean,
  dtInt16,
  dtInt32,
  dtInt64,
  dtSingle,
  dtDouble,
  dtCurrency,  // fixed point with four decimals
  dtBCD,       // fixed point that fits 18 digits and 4 decimals
  dtFmtBCD,    // any other fixed point
  dtDate,
  dtTime,
  dtDateTime,
  dtDateTimeStamp,
  dtAnsiString,
  dtWideString,
  dtMemo,
  dtWideMemo,
  dtHMemo,
  dtWideHMemo,
  dtBlob,
};

std::string_view nomeTipo(TipoDado t);

struct Faixa {
  int minimo;
  int maximo;
  bool contem(int v) const { return v >= minimo && v <= maximo; }
  bool operator==(const Faixa&) const = default;
};

// A column of the source type whose precision, scale and size fall within the
// listed bounds (an absent bound holds for any value) is delivered as `destino`.
struct RegraMapeamento {
  TipoDado origem;
  TipoDado destino;
  std::optional<Faixa> precisao;
  std::optional<Faixa> escala;
  std::optional<Faixa> tamanho;
  bool operator==(const RegraMapeamento&) const = default;
};

// The rule set a connection of the kind installs.
std::vector<RegraMapeamento> regrasDoDriver(TipoBanco tipo);

// The type a column is delivered as: the target of the first matching rule,
// else the source type itself.
TipoDado aplicaRegras(const std::vector<RegraMapeamento>& regras, TipoDado origem, int precisao, int escala,
                      int tamanho);

}  // namespace norva::db
