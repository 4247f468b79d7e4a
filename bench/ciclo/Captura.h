#pragma once
// What the database layer sends during a stretch of work, caught at the
// client library's door: the parameters of every connection it opens and the
// text of every selection it runs on it, in order. The bare programs replay
// exactly this, so both sides of a comparison run the same statements without
// anyone typing them twice.
//
// The catching works by standing in front of a few client-library functions
// in this executable (PQconnectStartParams, PQsendQuery, isc_attach_database,
// isc_dsql_prepare) and passing every call on unchanged; it records only while
// a Captura object lives.
#include <string>
#include <utility>
#include <vector>

namespace norva::bench {

struct ConexaoCapturada {
  // PostgreSQL: the keyword/value pairs of the connection.
  std::vector<std::pair<std::string, std::string>> parametrosPG;
  // Firebird: the database address and the parameter block of the attachment.
  std::string enderecoFB;
  std::string dpbFB;
  // The selections, as the server received them (translated, unwrapped from
  // the layer's cursor statement on PostgreSQL).
  std::vector<std::string> selecoes;
};

class Captura {
 public:
  Captura();   // starts recording; only one at a time
  ~Captura();  // stops
  Captura(const Captura&) = delete;
  Captura& operator=(const Captura&) = delete;

  std::vector<ConexaoCapturada> conexoes() const;
};

// The selection inside one PostgreSQL message of the layer: the statement of
// its "DECLARE <cursor> ... CURSOR ... FOR <sql>\n;FETCH ..." part, or the
// message itself when it opens no cursor and is a selection; empty otherwise
// (transaction control, closes, settings).
std::string selecaoDaMensagemPG(const std::string& mensagem);

}  // namespace norva::bench
