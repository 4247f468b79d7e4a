#include "db/drivers/Biblioteca.h"

#include "base/TextoLargo.h"

#include <windows.h>

namespace norva::db::drivers {
namespace {

// The system's text for an error, in UTF-8 (the "A" form would give it in
// the ANSI code page, which the log would then show as "?" or worse).
std::string mensagemDoSistema(DWORD codigo) {
  wchar_t* texto = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  std::unique_ptr<wchar_t, decltype(&LocalFree)> guarda(texto, &LocalFree);
  std::string m = n > 0 ? base::estreito(std::wstring_view(texto, n)) : std::string();
  while (!m.empty() && (m.back() == '\r' || m.back() == '\n' || m.back() == ' ' || m.back() == '.')) m.pop_back();
  return m + " (erro " + std::to_string(codigo) + ")";
}

// Where the loader finds `nome` as a file, by its own search, without
// loading what it needs; empty when it finds none.
std::string arquivoEncontrado(const std::wstring& nome) {
  HMODULE dados = LoadLibraryExW(nome.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (dados == nullptr) return {};
  std::wstring caminho(32768, L'\0');
  const DWORD n = GetModuleFileNameW(dados, caminho.data(), static_cast<DWORD>(caminho.size()));
  FreeLibrary(dados);
  caminho.resize(n);
  return caminho.empty() ? base::estreito(nome) : base::estreito(caminho);
}

}  // namespace

void FechaBiblioteca::operator()(void* biblioteca) const noexcept { FreeLibrary(static_cast<HMODULE>(biblioteca)); }

BibliotecaPtr carregaBiblioteca(const char* nome, FalhaCarga& falha) {
  // The usual search (the executable's folder first, then the system
  // folders and PATH, where the clients' installers put themselves). A
  // service starts in the system folder, so the current folder adds nothing
  // a user could plant a library in. No error box: nobody is there to close it.
  const std::wstring largo = base::largo(nome);
  const UINT antes = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibraryExW(largo.c_str(), nullptr, 0);
  const DWORD codigo = GetLastError();
  if (h == nullptr) {
    falha.motivo = mensagemDoSistema(codigo);
    // The system says "module not found" also when the library is there and
    // one of the DLLs it imports is not: the administrator would look for
    // the wrong file.
    if (codigo == ERROR_MOD_NOT_FOUND) falha.encontrada = arquivoEncontrado(largo);
  }
  SetErrorMode(antes);
  return BibliotecaPtr(h);
}

void* simbolo(void* biblioteca, const char* nome) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(biblioteca), nome));
}

}  // namespace norva::db::drivers
