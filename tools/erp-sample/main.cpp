// erp-sample: prints the sample ERP schema and rows as an SQL script
// (erp-sample --help tells how).
#include "tools/erp-sample/ComandoAmostra.h"

#include <iostream>

int main(int argc, char** argv) {
  return norva::amostra::executaAmostra(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
