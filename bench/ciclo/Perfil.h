#pragma once
// Where the layer's time goes: while a Perfil object is switched on, every
// call the process makes into the client libraries (a PostgreSQL message from sending
// to its last result, each Firebird call, each HTTPS exchange of libcurl) is
// timed and summed under the shape of its statement (literals and digits
// left out). The calls are caught at the libraries' door (Interpostas.cpp).
// Timing costs a few microseconds a call; only the work timed pays it.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace norva::bench {

struct LinhaPerfil {
  std::string forma;
  long vezes = 0;
  double ms = 0;
};

class Perfil {
 public:
  Perfil();  // switched off; only one at a time
  ~Perfil();
  Perfil(const Perfil&) = delete;
  Perfil& operator=(const Perfil&) = delete;

  // Times from `liga` to `desliga`; the sums go on from one stretch to the next.
  void liga();
  void desliga();

  // What was timed, the costliest first.
  std::vector<LinhaPerfil> linhas() const;
};

// Prints `linhas` as milliseconds per unit of work (`unidades` of `nome`),
// with what the calls leave of `totalMs` as the rest: the layer's own work,
// files, waiting for the processor.
void imprimePerfil(std::ostream& out, const std::string& titulo, const std::vector<LinhaPerfil>& linhas, double totalMs,
                   double unidades, const std::string& nome);

// What Interpostas.cpp reports.
bool perfilAtivo();
std::string formaDe(std::string_view sql);
void perfilSoma(const std::string& forma, double ms);

}  // namespace norva::bench
