#pragma once
// What the database layer sends during a stretch of work, caught at the
// client library's door (Interpostas.cpp): the parameters of every connection
// it opens and the text of every selection it runs on it, in order. The bare
// programs replay exactly this, so both sides of a comparison run the same
// statements without anyone typing them twice. Recording happens only while a
// Captura object lives.
#include <string>
#include <string_view>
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
  // The changes (UPDATE, INSERT, DELETE), as the server received them.
  std::vector<std::string> alteracoes;
};

class Captura {
 public:
  Captura();   // starts recording; only one at a time
  ~Captura();  // stops
  Captura(const Captura&) = delete;
  Captura& operator=(const Captura&) = delete;

  std::vector<ConexaoCapturada> conexoes() const;
};

// The statement inside one PostgreSQL message of the layer, without what the
// layer puts around it (closes of finished cursors, a new time limit, the
// savepoint that keeps open cursors): the query of a
// "DECLARE <cursor> ... CURSOR ... FOR <sql>\n;FETCH ..." message, or the
// statement itself.
std::string instrucaoDaMensagemPG(const std::string& mensagem);
// The same, when it is a selection; empty otherwise.
std::string selecaoDaMensagemPG(const std::string& mensagem);

// Whether `sql` begins with `palavra` (in capitals), in any letter case.
bool comecaCom(std::string_view sql, std::string_view palavra);

// What Interpostas.cpp reports.
bool capturaAtiva();
void capturaConexao(ConexaoCapturada c);
void capturaSelecao(std::string sql);
// Files `sql` under the selections or the changes, or neither (anything else).
void capturaInstrucao(std::string sql);

}  // namespace norva::bench
