/*
 * Creates a uniquely named folder with mkdtemp, throwing if that fails, and removes it with
 * everything inside on destruction.
 */
#include "bench/comum/PastaTemporaria.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace norva::bench {

PastaTemporaria::PastaTemporaria(std::string_view prefixo) {
  std::string modelo = (std::filesystem::temp_directory_path() / (std::string(prefixo) + "-XXXXXX")).string();
  // mkdtemp fills in the X's inside modelo's own buffer, so caminho_ is taken from it afterwards.
  if (::mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp " + modelo);
  caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code ec;
  std::filesystem::remove_all(caminho_, ec);
}

}  // namespace norva::bench
