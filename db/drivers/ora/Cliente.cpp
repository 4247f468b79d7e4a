/*
 * Loads Oracle's OCI client at run time and turns its diagnostics into the driver's errors. api
 * resolves the entry points once, diagnosticos reads the error records held by a handle, and erro
 * builds an EDatabaseError from the first record with its ORA code.
 */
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
  r("OCIAttrSet", a.OCIAttrSet);
  r("OCIParamGet", a.OCIParamGet);
  r("OCIDescriptorFree", a.OCIDescriptorFree);
  r("OCIDefineByPos2", a.OCIDefineByPos2);
  r("OCIErrorGet", a.OCIErrorGet);
  r("OCITransCommit", a.OCITransCommit);
  r("OCITransRollback", a.OCITransRollback);
  r("OCIBreak", a.OCIBreak);
}

}  // namespace

const char* nomeBiblioteca() {
#ifdef _WIN32
  return "oci.dll";
#else
  return "libclntsh.so";
#endif
}

// These versioned names are passed to BibliotecaCarregada along with the plain name; on Windows
// the list is empty.
std::vector<std::string> nomesVersionados() {
#ifdef _WIN32
  return {};
#else
  return {"libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
          "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"};
#endif
}

const Api& api() {
  static BibliotecaCarregada<Api> cliente(nomeBiblioteca(), "Oracle", "o Oracle Instant Client", resolveOci,
                                          nomesVersionados());
  return cliente.api();
}

// Reads at most 64 records and stops at the first call that does not succeed. A null handle yields
// an empty list, and each message is passed through umaLinha.
std::vector<Diagnostico> diagnosticos(void* handle, ub4 tipo) {
  std::vector<Diagnostico> lidos;
  if (handle == nullptr) return lidos;
  // OCIErrorGet numbers the records from 1 and answers OCI_NO_DATA past the last.
  for (ub4 i = 1; i <= 64; ++i) {
    // Zeroed for each record so that every message is null-terminated.
    OraText buf[3072] = {};
    sb4 numero = 0;
    if (api().OCIErrorGet(handle, i, nullptr, &numero, buf, sizeof buf, tipo) != oci::SUCCESS) break;
    lidos.push_back({numero, umaLinha(reinterpret_cast<const char*>(buf))});
  }
  return lidos;
}

std::string codigoOra(sb4 numero) {
  char c[16];
  // %05d zero-pads to five digits; for example, 942 becomes "ORA-00942".
  std::snprintf(c, sizeof c, "ORA-%05d", static_cast<int>(numero));
  return c;
}

EDatabaseError erro(OCIError* e, sword r, const std::string& sql) {
  std::string mensagem;
  std::string codigo;
  if (const auto d = diagnosticos(e, oci::HTYPE_ERROR); !d.empty()) {
    mensagem = d.front().texto;
    // A record numbered 0 leaves the code empty.
    if (d.front().numero != 0) codigo = codigoOra(d.front().numero);
  }
  // Used when no record or no text was read, so the error still shows the OCI return code.
  if (mensagem.empty()) mensagem = "erro do cliente Oracle (código de retorno " + std::to_string(r) + ")";
  return EDatabaseError(mensagem, codigo, sql);
}

}  // namespace norva::db::drivers::ora
