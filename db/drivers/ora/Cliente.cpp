#include "db/drivers/ora/Cliente.h"

#include "db/drivers/BibliotecaCarregada.h"
#include "db/drivers/Driver.h"

#include <cstdio>

namespace norva::db::drivers::ora {
namespace {

void resolveOci(Resolucao& r, Api& a) {
  r("OCIEnvNlsCreate", a.OCIEnvNlsCreate);
  r("OCIHandleAlloc", a.OCIHandleAlloc);
  r("OCIHandleFree", a.OCIHandleFree);
  r("OCILogon2", a.OCILogon2);
  r("OCILogoff", a.OCILogoff);
  r("OCIStmtPrepare2", a.OCIStmtPrepare2);
  r("OCIStmtRelease", a.OCIStmtRelease);
  r("OCIStmtExecute", a.OCIStmtExecute);
  r("OCIStmtFetch2", a.OCIStmtFetch2);
  r("OCIAttrGet", a.OCIAttrGet);
  r("OCIParamGet", a.OCIParamGet);
  r("OCIDescriptorFree", a.OCIDescriptorFree);
  r("OCIDefineByPos2", a.OCIDefineByPos2);
  r("OCIErrorGet", a.OCIErrorGet);
  r("OCITransCommit", a.OCITransCommit);
  r("OCITransRollback", a.OCITransRollback);
  r("OCIBreak", a.OCIBreak);
  r("OCIReset", a.OCIReset);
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
  static BibliotecaCarregada<Api> cliente(nomeBiblioteca(), "Oracle", "o Oracle Instant Client", resolveOci);
  return cliente.api();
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
