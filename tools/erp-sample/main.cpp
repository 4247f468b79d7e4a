// erp-sample: prints the sample ERP schema and rows as an SQL script.
//   erp-sample --kind FB|PG [--empresa 01] [--documents N] [--seed S] [--schema-only | --data-only]
#include "tools/erp-sample/AmostraERP.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  using namespace norva::amostra;
  std::string kind;
  Opcoes opcoes;
  int documentos = 20;
  unsigned semente = 1;
  bool esquema = true;
  bool dados = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto proximo = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "erp-sample: " << a << " needs a value\n";
        std::exit(64);
      }
      return argv[++i];
    };
    try {
      if (a == "--kind") kind = proximo();
      else if (a == "--empresa") opcoes.empresa = proximo();
      else if (a == "--documents") documentos = std::stoi(proximo());
      else if (a == "--seed") semente = static_cast<unsigned>(std::stoul(proximo()));
      else if (a == "--schema-only") dados = false;
      else if (a == "--data-only") esquema = false;
      else {
        std::cerr << "erp-sample: unknown option " << a << "\n";
        return 64;
      }
    } catch (const std::exception&) {
      std::cerr << "erp-sample: " << a << " needs a number\n";
      return 64;
    }
  }
  try {
    const Banco banco = bancoDeTexto(kind);
    if (esquema) for (const auto& c : comandosEsquema(banco, opcoes)) std::cout << c << ";\n";
    if (dados) for (const auto& c : comandosDados(banco, opcoes, documentos, semente)) std::cout << c << ";\n";
  } catch (const std::exception& e) {
    std::cerr << "erp-sample: " << e.what() << "\n";
    return 64;
  }
  return 0;
}
