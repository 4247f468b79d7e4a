#include "db/drivers/ora/Cliente.h"

#include "db/drivers/Driver.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace norva::db::drivers::ora {
namespace {

struct FechaBiblioteca {
  void operator()(void* h) const noexcept { dlclose(h); }
};

struct Carga {
  std::unique_ptr<void, FechaBiblioteca> biblioteca;
  Api api{};
  std::string falha;
};

template <typename F>
void resolve(void* h, const char* nome, F& f, std::string& falha) {
  if (!falha.empty()) return;
  void* s = dlsym(h, nome);
  if (s == nullptr) falha = std::string("a biblioteca cliente do Oracle ") + nomeBiblioteca() +
                            " não tem a função " + nome + " (versão antiga demais?)";
  f = reinterpret_cast<F>(s);
}

Carga carrega() {
  Carga c;
  dlerror();
  void* h = dlopen(nomeBiblioteca(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* motivo = dlerror();
    c.falha = std::string("Biblioteca cliente do Oracle não encontrada: ") + nomeBiblioteca() + " (" +
              (motivo ? motivo : "sem detalhe") +
              "). Instale o Oracle Instant Client e torne a biblioteca visível ao carregador.";
    return c;
  }
  c.biblioteca.reset(h);
  Api& a = c.api;
  resolve(h, "OCIEnvNlsCreate", a.OCIEnvNlsCreate, c.falha);
  resolve(h, "OCIHandleAlloc", a.OCIHandleAlloc, c.falha);
  resolve(h, "OCIHandleFree", a.OCIHandleFree, c.falha);
  resolve(h, "OCILogon2", a.OCILogon2, c.falha);
  resolve(h, "OCILogoff", a.OCILogoff, c.falha);
  resolve(h, "OCIStmtPrepare2", a.OCIStmtPrepare2, c.falha);
  resolve(h, "OCIStmtRelease", a.OCIStmtRelease, c.falha);
  resolve(h, "OCIStmtExecute", a.OCIStmtExecute, c.falha);
  resolve(h, "OCIStmtFetch2", a.OCIStmtFetch2, c.falha);
  resolve(h, "OCIAttrGet", a.OCIAttrGet, c.falha);
  resolve(h, "OCIParamGet", a.OCIParamGet, c.falha);
  resolve(h, "OCIDescriptorFree", a.OCIDescriptorFree, c.falha);
  resolve(h, "OCIDefineByPos2", a.OCIDefineByPos2, c.falha);
  resolve(h, "OCIErrorGet", a.OCIErrorGet, c.falha);
  resolve(h, "OCITransCommit", a.OCITransCommit, c.falha);
  resolve(h, "OCITransRollback", a.OCITransRollback, c.falha);
  resolve(h, "OCIBreak", a.OCIBreak, c.falha);
  resolve(h, "OCIReset", a.OCIReset, c.falha);
  return c;
}

}  // namespace

const char* nomeBiblioteca() { return "libclntsh.so"; }

const Api& api() {
  // Loaded once; a failed load is tried again at the next connection, so
  // installing the client does not need a restart of the service.
  static std::mutex m;
  static Carga carga;
  std::lock_guard lk(m);
  if (!carga.biblioteca || !carga.falha.empty()) carga = carrega();
  if (!carga.falha.empty()) throw EDatabaseError(carga.falha, kCodigoBiblioteca);
  return carga.api;
}

EDatabaseError erro(OCIError* e, sword r, const std::string& sql) {
  std::string mensagem;
  std::string codigo;
  if (e != nullptr) {
    OraText buf[2048] = {};
    sb4 numero = 0;
    api().OCIErrorGet(e, 1, nullptr, &numero, buf, sizeof buf, oci::HTYPE_ERROR);
    mensagem = umaLinha(reinterpret_cast<const char*>(buf));
    if (numero != 0) {
      char c[16];
      std::snprintf(c, sizeof c, "ORA-%05d", static_cast<int>(numero));
      codigo = c;
    }
  }
  if (mensagem.empty()) mensagem = "erro do cliente Oracle (código de retorno " + std::to_string(r) + ")";
  return EDatabaseError(mensagem, codigo, sql);
}

}  // namespace norva::db::drivers::ora
