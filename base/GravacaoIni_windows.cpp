// The settings files' whole-file write on Windows: the new contents go to a
// scratch file beside the target, which then replaces it keeping the old
// file's ACL, owner and attributes (ReplaceFile); a new file holding
// secrets gets an ACL of the service's accounts alone.
#include "base/GravacaoIni.h"

#include "base/Arquivo.h"
#include "base/SegurancaWindows.h"

#include <windows.h>

#include <cstring>

namespace norva::base {
namespace {

IniError writeError(const std::filesystem::path& path, const std::string& why) {
  return IniError("cannot write " + path.string() + ": " + why);
}

std::string erroWindows(DWORD codigo) { return "Windows error " + std::to_string(codigo); }

}  // namespace

IniFile::Rules IniFile::platformRules() { return Rules::Windows; }

void gravaInteiro(const std::filesystem::path& path, const std::string& bytes, IniFile::Access access) {
  std::error_code ec;
  const auto estado = std::filesystem::status(path, ec);
  const bool exists = !ec && std::filesystem::exists(estado);
  if (ec && ec != std::errc::no_such_file_or_directory) throw writeError(path, ec.message());
  if (exists) {
    if (!std::filesystem::is_regular_file(estado)) throw writeError(path, "not a regular file");
    const DWORD atributos = GetFileAttributesW(path.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_READONLY) != 0) {
      throw writeError(path, "the file is read-only");
    }
  }

  const std::filesystem::path scratch = path.wstring() + L".tmp";
  auto cria = [&] { return arquivo::criaNovo(scratch, 0600); };
  DescritorUnico fd = cria();
  if (!fd && errno == EEXIST) {
    // Left by a write that was cut short.
    if (const int e = arquivo::removeNome(scratch)) throw writeError(path, std::strerror(e));
    fd = cria();
  }
  if (!fd) throw writeError(path, std::strerror(errno));
  auto desiste = [&](const std::string& porque) {
    fd.reset();
    arquivo::removeNome(scratch);
    return writeError(path, porque);
  };
  if (const int e = arquivo::escreveTudo(fd.get().fd(), bytes)) throw desiste(std::strerror(e));
  if (const int e = arquivo::sincroniza(fd.get().fd())) throw desiste(std::strerror(e));
  fd.reset();

  if (exists) {
    if (!ReplaceFileW(path.c_str(), scratch.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      throw desiste(erroWindows(GetLastError()));
    }
    return;
  }
  if (access == IniFile::Access::OwnerOnly && !seguranca::restringeAoServico(scratch)) {
    throw desiste("cannot restrict its access list to the service's accounts");
  }
  if (const int e = arquivo::substitui(scratch, path)) throw desiste(std::strerror(e));
}

}  // namespace norva::base
