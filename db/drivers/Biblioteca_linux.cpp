/*
 * Loads client libraries with dlopen, looks up their entry points with dlsym and closes them with
 * dlclose.
 */
#include "db/drivers/Biblioteca.h"

#include <dlfcn.h>

namespace norva::db::drivers {

void FechaBiblioteca::operator()(void* biblioteca) const noexcept { dlclose(biblioteca); }

BibliotecaPtr carregaBiblioteca(const char* nome, FalhaCarga& falha) {
  // Clears any pending error, so that dlerror reports this call's reason.
  dlerror();
  void* h = dlopen(nome, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* m = dlerror();
    falha.motivo = m ? m : "sem detalhe";
  }
  return BibliotecaPtr(h);
}

void* simbolo(void* biblioteca, const char* nome) { return dlsym(biblioteca, nome); }

}  // namespace norva::db::drivers
