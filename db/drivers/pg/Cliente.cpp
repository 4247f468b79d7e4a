/*
 * Turns libpq's failures into EDatabaseError and waits on the connection's socket against a
 * deadline. erro prefers a result's primary message plus its detail, falls back to the result's
 * whole message and then the connection's, and marks a broken link with kConexaoFalhou when no
 * SQLSTATE came. erroDeConexao reads a verbose connect message, drops its LOCATION lines and cuts
 * each "CODE: " out of the text, keeping the first code found. aguarda polls until the socket is
 * ready or the deadline passes.
 */
#include "db/drivers/pg/Cliente.h"

#include "db/drivers/Driver.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

namespace norva::db::drivers::pg {
namespace {

// Five characters, digits or capital letters only: "28P01" passes, "28p01" does not.
bool codigoSQL(std::string_view s) {
  return s.size() == 5 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
         });
}

// libpq's verbose line "LOCATION:  function, file.c:123" (its first word in
// the client's language): where the server failed, not what the user reads.
bool linhaDeLocal(std::string_view linha) {
  const auto marca = linha.find(":  ");
  if (marca == std::string_view::npos) return false;
  const auto doisPontos = linha.rfind(':');
  // The colon needs two characters before it for ".c" and at least one after it, so a bare
  // "file.c:" is no location.
  if (doisPontos == std::string_view::npos || doisPontos < 2 || doisPontos + 1 >= linha.size()) return false;
  if (linha.substr(doisPontos - 2, 2) != ".c") return false;
  // "LOCATION:  auth_failed, auth.c:321": the last colon sits after ".c" and only digits follow,
  // so the line is dropped.
  return std::all_of(linha.begin() + static_cast<long>(doisPontos) + 1, linha.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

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
  // A result's own SQLSTATE wins; only without one does a bad connection state give
  // kConexaoFalhou.
  if (codigo.empty() && c != nullptr && PQstatus(c) == CONNECTION_BAD) codigo = kConexaoFalhou;
  return EDatabaseError(mensagem, codigo, sql);
}

EDatabaseError erroDeConexao(const std::string& mensagemVerbosa) {
  // The verbose form puts the code after the severity: "FATAL:  28P01: ...".
  // The first code found is the server's answer to the first attempt.
  std::string codigo;
  std::string texto;
  std::size_t inicio = 0;
  // "<=" also reads the text after the last newline, and the whole message when it has none.
  while (inicio <= mensagemVerbosa.size()) {
    auto fim = mensagemVerbosa.find('\n', inicio);
    if (fim == std::string::npos) fim = mensagemVerbosa.size();
    std::string linha = mensagemVerbosa.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (linhaDeLocal(linha)) continue;
    // "FATAL:  28P01: password failed": the marker is at 5, the code starts at 8 and is followed
    // by ": ", so 7 characters go and "FATAL:  password failed" is left.
    for (auto marca = linha.find(":  "); marca != std::string::npos; marca = linha.find(":  ", marca + 1)) {
      const auto depois = marca + 3;
      if (linha.size() >= depois + 7 && codigoSQL(std::string_view(linha).substr(depois, 5)) &&
          linha.compare(depois + 5, 2, ": ") == 0) {
        if (codigo.empty()) codigo = linha.substr(depois, 5);
        linha.erase(depois, 7);
      }
    }
    texto += linha;
    texto += '\n';
  }
  std::string m = umaLinha(texto);
  if (m.empty()) m = "Não foi possível conectar ao PostgreSQL";
  return EDatabaseError(m, codigo.empty() ? "08001" : codigo);
}

bool aguarda(PGconn* c, short eventos, Relogio::time_point prazo) {
  for (;;) {
    const int fd = PQsocket(c);
    if (fd < 0) return true;
    // Rounding up keeps a fraction of a millisecond left as a 1 ms wait instead of a timeout.
    const auto resta = std::chrono::ceil<std::chrono::milliseconds>(prazo - Relogio::now()).count();
    if (resta <= 0) return false;
    pollfd p{};
    p.fd = static_cast<decltype(p.fd)>(fd);
    p.events = eventos;
    // poll takes an int of milliseconds, so a longer wait is clamped; a timeout loops back and
    // then meets resta <= 0.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, INT_MAX)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let libpq meet the error
  }
}

}  // namespace norva::db::drivers::pg
