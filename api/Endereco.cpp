#include "api/Http.h"

namespace norva::api {

std::string semUsuario(std::string_view url) {
  const std::size_t esquema = url.find("://");
  if (esquema == std::string_view::npos) return std::string(url);
  const std::size_t inicio = esquema + 3;
  const std::size_t fim = std::min(url.find_first_of("/?#", inicio), url.size());
  const std::size_t arroba = url.substr(inicio, fim - inicio).rfind('@');
  if (arroba == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, inicio)) + std::string(url.substr(inicio + arroba + 1));
}

}  // namespace norva::api
