/*
 * Runs the translate command: parses the options, reads all of standard input as one statement and
 * writes what db::traducao::traduz makes of it for the chosen kind. Repeated --columns options
 * fill one in-memory catalogue that stands in for the Oracle catalogue. Every usage error is
 * thrown as ErroUso from inside the option loop and caught once, which prints the reason and the
 * usage text and gives status 1; a translation error gives status 2.
 */
#include "service/comandos/ComandoTranslate.h"

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "db/translate/Traducao.h"
#include "service/Mensagens.h"

namespace norva::service {

namespace {

constexpr const char* kUso =
    "usage: norva-integra translate --kind FB|Ora|PG [--columns TABLE=COL1,COL2,...]...\n"
    "Reads one statement in the base dialect from standard input and writes it as the\n"
    "database of that kind receives it. --columns answers the Oracle catalogue for the\n"
    "expansion of alias.* (table names as the catalogue stores them, usually in capitals).\n";

// The Oracle catalogue as given on the command line.
class CatalogoDeOpcoes : public db::traducao::Catalogo {
 public:
  // Keyed by the table name exactly as typed, and std::map compares case by case, so "pedido" and
  // "PEDIDO" are different tables.
  std::map<std::string, std::vector<std::string>> tabelas;
  // A table never given and a table given as "T=" both answer an empty column list.
  std::vector<std::string> colunas(const std::string& tabela) override {
    const auto it = tabelas.find(tabela);
    return it == tabelas.end() ? std::vector<std::string>{} : it->second;
  }
};

struct ErroUso {
  std::string mensagem;
};

// "PEDIDO=ID,NOME" stores {"ID","NOME"} under "PEDIDO"; "PEDIDO=" stores an empty list; a missing
// '=' or "=ID" is refused.
void leColunas(const std::string& valor, CatalogoDeOpcoes& catalogo) {
  const std::size_t igual = valor.find('=');
  if (igual == std::string::npos || igual == 0) {
    throw ErroUso{"--columns expects TABLE=COL1,COL2,... but got '" + valor + "'"};
  }
  const std::string tabela = valor.substr(0, igual);
  // A second --columns for the same table is refused rather than replacing the first.
  if (catalogo.tabelas.count(tabela) != 0) throw ErroUso{"--columns: table '" + tabela + "' given twice"};
  std::vector<std::string> colunas;
  const std::string lista = valor.substr(igual + 1);
  if (!lista.empty()) {
    std::size_t inicio = 0;
    for (;;) {
      const std::size_t virgula = lista.find(',', inicio);
      const std::string coluna = lista.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio);
      // This catches "A,,B" and a trailing comma: after "ID," the search starts past the comma,
      // finds none, and the remaining substring is empty.
      if (coluna.empty()) throw ErroUso{"--columns: empty column name in '" + valor + "'"};
      colunas.push_back(coluna);
      if (virgula == std::string::npos) break;
      inicio = virgula + 1;
    }
  }
  catalogo.tabelas[tabela] = std::move(colunas);
}

}  // namespace

int executaTranslate(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  std::optional<db::TipoBanco> tipo;
  CatalogoDeOpcoes catalogo;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") {
        out << kUso;
        return 0;
      }
      std::string nome = a;
      std::string valor;
      bool temValor = false;
      // Accepts both "--kind=PG" and "--kind PG"; the split is at the first '=', so
      // "--columns=T=A" gives the value "T=A".
      if (const std::size_t igual = a.find('='); a.rfind("--", 0) == 0 && igual != std::string::npos) {
        nome = a.substr(0, igual);
        valor = a.substr(igual + 1);
        temValor = true;
      }
      if (nome != "--kind" && nome != "--columns") throw ErroUso{"unknown option '" + a + "'"};
      if (!temValor) {
        if (i + 1 >= args.size()) throw ErroUso{nome + " needs a value"};
        valor = args[++i];
      }
      if (nome == "--kind") {
        // A later --kind replaces an earlier one.
        tipo = db::tipoDoDriverId(valor);
        if (!tipo) throw ErroUso{"--kind must be FB, Ora or PG, not '" + valor + "'"};
      } else {
        leColunas(valor, catalogo);
      }
    }
    if (!tipo) throw ErroUso{"--kind is required"};
  } catch (const ErroUso& e) {
    err << kPrefixoMensagem << "translate: " << e.mensagem << "\n" << kUso;
    return 1;
  }

  std::string sql;
  // The gcount test keeps the last partial block, which is read when read() fails at end of input.
  char bloco[4096];
  while (in.read(bloco, sizeof bloco) || in.gcount() > 0) sql.append(bloco, static_cast<std::size_t>(in.gcount()));
  try {
    const std::string traduzido = db::traducao::traduz(sql, *tipo, &catalogo);
    out.write(traduzido.data(), static_cast<std::streamsize>(traduzido.size()));
    out.flush();
  } catch (const db::traducao::ErroTraducao& e) {
    err << kPrefixoMensagem << "translate: " << e.what() << "\n";
    return 2;
  }
  // A failed write or flush leaves the stream bad, so this still gives 2.
  return out ? 0 : 2;
}

}  // namespace norva::service
