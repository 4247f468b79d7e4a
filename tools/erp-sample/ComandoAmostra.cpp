/*
 * Reads the arguments in order into a database kind, Opcoes, a document count, a seed and which
 * parts to print, a repeated option overriding the earlier one. It then writes the CREATE TABLE
 * statements and then the INSERT statements, each with its value marks removed and ended by ";\n".
 * Any std::invalid_argument raised while parsing or generating goes to `err` with the usage text,
 * and the run answers 64. --help answers 0 at once, before any later argument is looked at.
 */
#include "tools/erp-sample/ComandoAmostra.h"

#include "tools/erp-sample/AmostraERP.h"

#include "base/Texto.h"

#include <charconv>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace norva::amostra {
namespace {

constexpr const char* kUso =
    "usage: erp-sample --kind FB|PG [--empresa CODE] [--documents N] [--seed S] [--schema-only | --data-only]\n"
    "Prints the sample ERP schema and rows as an SQL script on standard output.\n"
    "\n"
    "  --kind FB|PG      the database the script is for (also FIREBIRD, POSTGRES)\n"
    "  --empresa CODE    the company, as the service's setting Empresa: every '_' is\n"
    "                    dropped and the rest (letters and digits) ends the table\n"
    "                    names, e.g. _01 gives NOTA_XML_01 (default 01)\n"
    "  --documents N     the number of documents (default 20); from 8 on, every case\n"
    "                    of the settlement flows is there\n"
    "  --seed S          the seed of the generator (default 1)\n"
    "  --schema-only     only the CREATE TABLE statements\n"
    "  --data-only       only the INSERT statements\n";

// Derived from std::invalid_argument so that the one catch in executaAmostra also takes the errors
// of bancoDeTexto and empresaDeOpcao.
struct ErroUso : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The whole text must parse: "12x" stops at 'x' and is refused, "" is refused, and "-3" parses as
// an int but is below minimo 0. For uint32_t, from_chars refuses the '-' itself.
template <typename T>
T numero(const std::string& opcao, const std::string& texto, T minimo) {
  T v{};
  const auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  if (texto.empty() || ec != std::errc() || fim != texto.data() + texto.size() || v < minimo) {
    throw ErroUso(opcao + " needs a whole number from " + std::to_string(minimo) + ", not '" + texto + "'");
  }
  return v;
}

}  // namespace

int executaAmostra(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<Banco> banco;
  Opcoes opcoes;
  int documentos = 20;
  std::uint32_t semente = 1;
  // Each -only flag clears the other part, so giving both flags leaves nothing and is refused
  // below.
  bool esquema = true;
  bool dados = true;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Moves i onto the value, so the loop does not read that value as an option.
      auto valor = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw ErroUso(a + " needs a value");
        return args[++i];
      };
      if (a == "--help" || a == "-h") {
        out << kUso;
        return 0;
      }
      if (a == "--kind") {
        const std::string& v = valor();
        try {
          banco = bancoDeTexto(v);
        } catch (const std::invalid_argument& e) {
          // Rewraps the error so the message names the option.
          throw ErroUso(std::string("--kind: ") + e.what());
        }
      }
      else if (a == "--empresa") opcoes.empresa = empresaDeOpcao(valor());
      else if (a == "--documents") documentos = numero<int>(a, valor(), 0);
      else if (a == "--seed") semente = numero<std::uint32_t>(a, valor(), 0);
      else if (a == "--schema-only") dados = false;
      else if (a == "--data-only") esquema = false;
      else throw ErroUso("unknown option " + a);
    }
    if (!banco) throw ErroUso("--kind is required (FB or PG)");
    if (!esquema && !dados) throw ErroUso("--schema-only and --data-only leave nothing to print");
    // The script is for the database's own tools, which translate nothing:
    // the value marks go.
    if (esquema) for (const auto& c : comandosEsquema(*banco, opcoes)) out << base::withoutSqlValueMarks(c) << ";\n";
    if (dados) {
      for (const auto& c : comandosDados(*banco, opcoes, documentos, semente)) {
        out << base::withoutSqlValueMarks(c) << ";\n";
      }
    }
  } catch (const std::invalid_argument& e) {
    err << "erp-sample: " << e.what() << "\n" << kUso;
    return 64;
  }
  return 0;
}

}  // namespace norva::amostra
