#include "db/drivers/pg/LibpqCarregada.h"

#include "db/EDatabaseError.h"
#include "db/drivers/Biblioteca.h"

#include <mutex>
#include <string>

namespace norva::db::drivers::pg {
namespace {

struct Carga {
  BibliotecaPtr biblioteca;
  ApiLibpq api{};
  std::string falha;
};

Carga carrega() {
  Carga c;
  std::string motivo;
  c.biblioteca = carregaBiblioteca(nomeBibliotecaLibpq(), motivo);
  if (!c.biblioteca) {
    c.falha = std::string("Biblioteca cliente do PostgreSQL não encontrada: ") + nomeBibliotecaLibpq() + " (" +
              motivo + "). Instale o cliente do PostgreSQL e torne a biblioteca visível ao carregador.";
    return c;
  }
  const std::string rotulo = std::string("a biblioteca cliente do PostgreSQL ") + nomeBibliotecaLibpq();
  void* h = c.biblioteca.get();
  ApiLibpq& a = c.api;
  auto r = [&](const char* nome, auto& f) { resolve(h, rotulo.c_str(), nome, f, c.falha); };
  r("PQconnectStartParams", a.PQconnectStartParams);
  r("PQconnectPoll", a.PQconnectPoll);
  r("PQstatus", a.PQstatus);
  r("PQtransactionStatus", a.PQtransactionStatus);
  r("PQparameterStatus", a.PQparameterStatus);
  r("PQerrorMessage", a.PQerrorMessage);
  r("PQsocket", a.PQsocket);
  r("PQfinish", a.PQfinish);
  r("PQsetErrorVerbosity", a.PQsetErrorVerbosity);
  r("PQsetNoticeReceiver", a.PQsetNoticeReceiver);
  r("PQsetnonblocking", a.PQsetnonblocking);
  r("PQflush", a.PQflush);
  r("PQconsumeInput", a.PQconsumeInput);
  r("PQisBusy", a.PQisBusy);
  r("PQgetResult", a.PQgetResult);
  r("PQsendQueryParams", a.PQsendQueryParams);
  r("PQenterPipelineMode", a.PQenterPipelineMode);
  r("PQexitPipelineMode", a.PQexitPipelineMode);
  r("PQpipelineSync", a.PQpipelineSync);
  r("PQresultStatus", a.PQresultStatus);
  r("PQresultErrorMessage", a.PQresultErrorMessage);
  r("PQresultErrorField", a.PQresultErrorField);
  r("PQntuples", a.PQntuples);
  r("PQnfields", a.PQnfields);
  r("PQfname", a.PQfname);
  r("PQftype", a.PQftype);
  r("PQfmod", a.PQfmod);
  r("PQgetvalue", a.PQgetvalue);
  r("PQgetisnull", a.PQgetisnull);
  r("PQgetlength", a.PQgetlength);
  r("PQcmdStatus", a.PQcmdStatus);
  r("PQclear", a.PQclear);
  return c;
}

}  // namespace

const char* nomeBibliotecaLibpq() {
#ifdef _WIN32
  return "libpq.dll";
#else
  return "libpq.so.5";
#endif
}

const ApiLibpq& libpq() {
  static std::mutex m;
  static Carga carga;
  std::lock_guard lk(m);
  if (!carga.biblioteca || !carga.falha.empty()) carga = carrega();
  if (!carga.falha.empty()) throw EDatabaseError(carga.falha, kCodigoBiblioteca);
  return carga.api;
}

}  // namespace norva::db::drivers::pg
