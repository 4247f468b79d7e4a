#pragma once
// The kinds of database the service works on. Every rule that differs by
// kind (the dialect, the connection parameters and mapping rules, the time
// limits, the catalogue statements of the ERP module) switches on this type
// with no default branch, so a kind added here fails the build wherever it is
// not handled yet. It lives in the lowest library of the database layer,
// which the translation, the connection, the ERP module and the commands all
// build on.
//
// The texts stay at the edges where they are written: the driver id ("FB",
// "Ora", "PG") that a connection answers as its DriverName and the translate
// command takes, and TI.ini's banco (read by erp/TIIni.h).
#include <iosfwd>
#include <optional>
#include <string_view>

namespace norva::db {

enum class TipoBanco { Firebird, Oracle, PostgreSQL };

// Every kind, in the order above (for the parse below and for walks over all
// kinds): a kind added to the enumeration goes here too.
inline constexpr TipoBanco kTiposBanco[] = {TipoBanco::Firebird, TipoBanco::Oracle, TipoBanco::PostgreSQL};

// The driver id of the kind: "FB", "Ora" or "PG".
std::string_view driverId(TipoBanco tipo);

// The kind a driver id names (compared exactly, letter case included);
// nothing for any other text.
std::optional<TipoBanco> tipoDoDriverId(std::string_view driverId);

// The kind's name for people: "Firebird", "Oracle", "PostgreSQL".
std::string_view nomeTipoBanco(TipoBanco tipo);

// Written as its driver id (in messages and test output).
std::ostream& operator<<(std::ostream& out, TipoBanco tipo);

// After a switch that returns for every kind: a TipoBanco holds no other
// value (it only ever comes from the enumerators or the parse above).
[[noreturn]] void tipoBancoInvalido();

}  // namespace norva::db
