/*
 * Maps each database kind to its driver id and its display name, and maps a driver id back to its
 * kind by trying each kind in kTiposBanco. Each switch returns for every enumerator, and any other
 * value ends in tipoBancoInvalido, which terminates the process.
 */
#include "db/translate/TipoBanco.h"

#include <exception>
#include <ostream>

namespace norva::db {

std::string_view driverId(TipoBanco tipo) {
  switch (tipo) {
    case TipoBanco::Firebird: return "FB";
    case TipoBanco::Oracle: return "Ora";
    case TipoBanco::PostgreSQL: return "PG";
  }
  tipoBancoInvalido();
}

std::optional<TipoBanco> tipoDoDriverId(std::string_view id) {
  for (TipoBanco t : kTiposBanco) {
    if (id == driverId(t)) return t;
  }
  return std::nullopt;
}

std::string_view nomeTipoBanco(TipoBanco tipo) {
  switch (tipo) {
    case TipoBanco::Firebird: return "Firebird";
    case TipoBanco::Oracle: return "Oracle";
    case TipoBanco::PostgreSQL: return "PostgreSQL";
  }
  tipoBancoInvalido();
}

std::ostream& operator<<(std::ostream& out, TipoBanco tipo) { return out << driverId(tipo); }

void tipoBancoInvalido() { std::terminate(); }

}  // namespace norva::db
