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

// Loads `nome` (the loader's own search rules); empty, with the system's
// reason in `motivo`, when it cannot be loaded.
BibliotecaPtr carregaBiblioteca(const char* nome, std::string& motivo);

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
