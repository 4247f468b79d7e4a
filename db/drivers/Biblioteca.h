#pragma once
// A database client library loaded at run time, so the service starts and
// runs its other work on a machine where that client is not installed; only
// a connection that needs it fails, with the library's name in its message.
#include <memory>
#include <string>

namespace norva::db::drivers {

struct FechaBiblioteca {
  void operator()(void* biblioteca) const noexcept;
};
using BibliotecaPtr = std::unique_ptr<void, FechaBiblioteca>;

// Why a library did not load.
struct FalhaCarga {
  std::string motivo;  // the system's reason
  // Where the library was found when the file is there but one of the DLLs
  // it needs is not (Windows says "module not found" for both); empty
  // otherwise, and always on Linux, whose reason names the missing file.
  std::string encontrada;
};

// Loads `nome` (the loader's own search rules); empty, with the reason in
// `falha`, when it cannot be loaded.
BibliotecaPtr carregaBiblioteca(const char* nome, FalhaCarga& falha);

// The entry point `nome` of a loaded library; null when it has none.
void* simbolo(void* biblioteca, const char* nome);

// Resolves `nome` into `f`; once a name is missing, `falha` says which and
// the later calls do nothing, so a list of resolutions reports the first.
template <typename F>
void resolve(void* biblioteca, const char* rotulo, const char* nome, F& f, std::string& falha) {
  if (!falha.empty()) return;
  void* s = simbolo(biblioteca, nome);
  if (s == nullptr) {
    falha = std::string(rotulo) + " não tem a função " + nome + " (versão antiga demais?)";
  }
  f = reinterpret_cast<F>(s);
}

}  // namespace norva::db::drivers
