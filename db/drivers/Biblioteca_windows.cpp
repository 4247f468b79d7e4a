#include "db/drivers/Biblioteca.h"

#include <windows.h>

namespace norva::db::drivers {
namespace {

std::string mensagemDoSistema(DWORD codigo) {
  char* texto = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, codigo, 0, reinterpret_cast<char*>(&texto), 0, nullptr);
  std::unique_ptr<char, decltype(&LocalFree)> guarda(texto, &LocalFree);
  std::string m = n > 0 ? std::string(texto, n) : std::string();
  while (!m.empty() && (m.back() == '\r' || m.back() == '\n' || m.back() == ' ' || m.back() == '.')) m.pop_back();
  return m + " (erro " + std::to_string(codigo) + ")";
}

}  // namespace

void FechaBiblioteca::operator()(void* biblioteca) const noexcept { FreeLibrary(static_cast<HMODULE>(biblioteca)); }

BibliotecaPtr carregaBiblioteca(const char* nome, std::string& motivo) {
  // The usual search (the executable's folder first, then the system
  // folders and PATH, where the clients' installers put themselves). A
  // service starts in the system folder, so the current folder adds nothing
  // a user could plant a library in. No error box: nobody is there to close it.
  const UINT antes = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibraryExA(nome, nullptr, 0);
  const DWORD codigo = GetLastError();
  SetErrorMode(antes);
  if (h == nullptr) motivo = mensagemDoSistema(codigo);
  return BibliotecaPtr(h);
}

void* simbolo(void* biblioteca, const char* nome) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(biblioteca), nome));
}

}  // namespace norva::db::drivers
