#pragma once
// The Firebird client library (legacy ISC API), as the Firebird driver holds
// it: the status vector, turning it into EDatabaseError, and the text code
// page. Only this driver's own files include this header. Linked where the
// system has the client to link (Linux), loaded at run time elsewhere.
#include "db/EDatabaseError.h"

#ifdef _WIN32
#include "db/drivers/fb/IscCarregada.h"
#else
#include <ibase.h>
#endif

#include <string>

namespace norva::db::drivers::fb {

// The status vector of one client call.
struct Status {
  ISC_STATUS v[ISC_STATUS_LENGTH] = {};
  ISC_STATUS* operator&() { return v; }
  bool falhou() const { return v[0] == 1 && v[1] != 0; }
  ISC_STATUS codigo() const { return v[1]; }
  // Whether `c` is among the vector's error codes.
  bool tem(ISC_STATUS c) const {
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && v[i] != isc_arg_end; i += (v[i] == isc_arg_cstring ? 3 : 2))
      if (v[i] == isc_arg_gds && v[i + 1] == c) return true;
    return false;
  }
};

// The connection character set. Ordinarily the machine's 8-bit code page
// (base/CodePage.h): the server converts between it and the character set of
// each column (a UTF8 column reads back as the characters written), while
// columns of character set NONE, where ERPs keep their text in the code page,
// store and return the bytes as they come. A database whose text defaults to
// UTF8 (or UNICODE_FSS) is attached in UTF8 instead: there the server would
// otherwise have to transliterate into the code page, and a single character
// the code page lacks (a byte-order mark, an ohm sign) fails the fetch of its
// row, and so every selection that meets it. Text is UTF-8 in memory.
enum class ConjuntoConexao { PaginaDeCodigo, Utf8 };
inline constexpr const char* kConjuntoCaracteres = "WIN1252";
inline constexpr const char* kConjuntoUtf8 = "UTF8";
const char* nomeConjunto(ConjuntoConexao c);

// The error in `s`, with the messages of the vector joined on one line.
EDatabaseError erro(const Status& s, const std::string& sql, ConjuntoConexao c = ConjuntoConexao::PaginaDeCodigo);

// UTF-8 text for the server. In the code page, a character it cannot hold
// fails with EDatabaseError (naming it, with `sql` as the failed text)
// instead of reaching the server as "?"; in UTF8, only bytes that are not
// UTF-8 fail so.
std::string paraServidor(const std::string& utf8, const std::string& sql,
                         ConjuntoConexao c = ConjuntoConexao::PaginaDeCodigo);
// Text from the server, as UTF-8. In UTF8 the bytes are taken as they are
// when they are UTF-8; otherwise (the code page, and in UTF8 the code page's
// bytes that a NONE column kept) they are read in the code page.
void doServidor(const char* p, std::size_t n, std::string& utf8,
                ConjuntoConexao c = ConjuntoConexao::PaginaDeCodigo);

inline constexpr unsigned short kDialeto = 3;

}  // namespace norva::db::drivers::fb
