#include "db/drivers/ora/Cliente.h"

#include "db/drivers/Biblioteca.h"
#include "db/drivers/Driver.h"

#include <cstdio>
#include <mutex>

namespace norva::db::drivers::ora {
namespace {

struct Carga {
  BibliotecaPtr biblioteca;
  Api api{};
  std::string falha;
};

template <typename F>
void resolveOra(void* h, const char* nome, F& f, std::string& falha) {
  const std::string rotulo = std::string("a biblioteca cliente do Oracle ") + nomeBiblioteca();
  resolve(h, rotulo.c_str(), nome, f, falha);
}

Carga carrega() {
  Carga c;
  std::string motivo;
  c.biblioteca = carregaBiblioteca(nomeBiblioteca(), motivo);
  if (!c.biblioteca) {
    c.falha = std::string("Biblioteca cliente do Oracle não encontrada: ") + nomeBiblioteca() + " (" + motivo +
              "). Instale o Oracle Instant Client e torne a biblioteca visível ao carregador.";
    return c;
  }
  void* h = c.biblioteca.get();
  Api& a = c.api;
  resolveOra(h, "OCIEnvNlsCreate", a.OCIEnvNlsCreate, c.falha);
  resolveOra(h, "OCIHandleAlloc", a.OCIHandleAlloc, c.falha);
  resolveOra(h, "OCIHandleFree", a.OCIHandleFree, c.falha);
  resolveOra(h, "OCILogon2", a.OCILogon2, c.falha);
  resolveOra(h, "OCILogoff", a.OCILogoff, c.falha);
  resolveOra(h, "OCIStmtPrepare2", a.OCIStmtPrepare2, c.falha);
  resolveOra(h, "OCIStmtRelease", a.OCIStmtRelease, c.falha);
  resolveOra(h, "OCIStmtExecute", a.OCIStmtExecute, c.falha);
  resolveOra(h, "OCIStmtFetch2", a.OCIStmtFetch2, c.falha);
  resolveOra(h, "OCIAttrGet", a.OCIAttrGet, c.falha);
  resolveOra(h, "OCIParamGet", a.OCIParamGet, c.falha);
  resolveOra(h, "OCIDescriptorFree", a.OCIDescriptorFree, c.falha);
  resolveOra(h, "OCIDefineByPos2", a.OCIDefineByPos2, c.falha);
  resolveOra(h, "OCIErrorGet", a.OCIErrorGet, c.falha);
  resolveOra(h, "OCITransCommit", a.OCITransCommit, c.falha);
  resolveOra(h, "OCITransRollback", a.OCITransRollback, c.falha);
  resolveOra(h, "OCIBreak", a.OCIBreak, c.falha);
  resolveOra(h, "OCIReset", a.OCIReset, c.falha);
  return c;
}

}  // namespace

const char* nomeBiblioteca() {
#ifdef _WIN32
  return "oci.dll";
#else
  return "libclntsh.so";
#endif
}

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
