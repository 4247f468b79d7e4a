#include "service/hospedeiro/UnidadeDoCgroup.h"

#include <fstream>
#include <sstream>

namespace norva::service {
namespace {

// The characters systemd allows in a unit name (anything else arrives escaped
// as \xNN), so the name is safe to write into a log line as it is.
bool nomeDeUnidadeValido(std::string_view nome) {
  constexpr std::string_view sufixo = ".service";
  if (nome.size() <= sufixo.size() || nome.size() > 255 || !nome.ends_with(sufixo)) return false;
  for (char c : nome) {
    const bool permitido = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == ':' || c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
    if (!permitido) return false;
  }
  return true;
}

// The last component of a cgroup path; the process lives directly in its
// service's group (the unit delegates no subgroups).
std::optional<std::string> unidadeDoCaminho(std::string_view caminho) {
  const auto barra = caminho.rfind('/');
  std::string_view ultimo = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  // systemd escapes a group name that could be taken for a kernel file
  // ("cpu.service") by a leading "_".
  if (ultimo.starts_with('_')) ultimo.remove_prefix(1);
  if (!nomeDeUnidadeValido(ultimo)) return std::nullopt;
  return std::string(ultimo);
}

}  // namespace

std::optional<std::string> unidadeDoCgroup(std::string_view cgroup) {
  std::optional<std::string_view> unificado;
  std::optional<std::string_view> legado;
  while (!cgroup.empty()) {
    const auto fim = cgroup.find('\n');
    std::string_view linha = cgroup.substr(0, fim);
    cgroup = fim == std::string_view::npos ? std::string_view() : cgroup.substr(fim + 1);
    // "hierarchy-id:controllers:path"
    const auto p1 = linha.find(':');
    const auto p2 = p1 == std::string_view::npos ? p1 : linha.find(':', p1 + 1);
    if (p2 == std::string_view::npos) continue;
    const std::string_view id = linha.substr(0, p1);
    const std::string_view controladores = linha.substr(p1 + 1, p2 - p1 - 1);
    const std::string_view caminho = linha.substr(p2 + 1);
    if (id == "0" && controladores.empty()) unificado = caminho;
    else if (controladores == "name=systemd") legado = caminho;
  }
  if (unificado) return unidadeDoCaminho(*unificado);
  if (legado) return unidadeDoCaminho(*legado);
  return std::nullopt;
}

std::optional<std::string> unidadeDoCgroupEm(const std::filesystem::path& arquivoCgroup) {
  std::ifstream arquivo(arquivoCgroup, std::ios::binary);
  if (!arquivo) return std::nullopt;
  std::ostringstream texto;
  texto << arquivo.rdbuf();
  if (arquivo.bad()) return std::nullopt;
  return unidadeDoCgroup(texto.str());
}

}  // namespace norva::service
