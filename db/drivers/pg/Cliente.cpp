#include "db/drivers/pg/Cliente.h"

#include "db/drivers/Driver.h"

namespace norva::db::drivers::pg {

EDatabaseError erro(PGconn* c, const PGresult* r, const std::string& sql) {
  std::string mensagem;
  std::string codigo;
  if (r != nullptr) {
    if (const char* p = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) {
      mensagem = p;
      if (const char* d = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) mensagem += std::string(" - ") + d;
    } else {
      mensagem = PQresultErrorMessage(r);
    }
    if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) codigo = s;
  }
  if (mensagem.empty() && c != nullptr) mensagem = PQerrorMessage(c);
  mensagem = umaLinha(mensagem);
  if (mensagem.empty()) mensagem = "erro desconhecido do PostgreSQL";
  if (codigo.empty() && c != nullptr && PQstatus(c) == CONNECTION_BAD) codigo = "08006";
  return EDatabaseError(mensagem, codigo, sql);
}

}  // namespace norva::db::drivers::pg
