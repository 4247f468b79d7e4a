#pragma once
// The one error type of the database access layer. It carries what a program
// can act on: the message (as the layer's wordings want it), the driver's own
// error code (SQLSTATE on PostgreSQL, the ISC code on Firebird, ORA-nnnnn on
// Oracle, or one of the layer's codes below) and the SQL text that failed.
#include <stdexcept>
#include <string>

namespace norva::db {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message, std::string codigo = {}, std::string sql = {})
      : std::runtime_error(message), codigo_(std::move(codigo)), sql_(std::move(sql)) {}

  const std::string& codigo() const noexcept { return codigo_; }
  const std::string& sql() const noexcept { return sql_; }

 private:
  std::string codigo_;
  std::string sql_;
};

// Codes the layer gives to failures that are its own rather than the server's.
inline constexpr const char* kCodigoTempoLimite = "HYT00";      // statement ran past its limit
inline constexpr const char* kCodigoBiblioteca = "NORVA-LIB";   // client library missing
inline constexpr const char* kCodigoDriver = "NORVA-DRIVER";    // unknown driver id
inline constexpr const char* kCodigoUso = "NORVA-USO";          // the layer was used in a way it refuses

}  // namespace norva::db
