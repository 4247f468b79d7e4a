#pragma once
// How a test drives the stand-in Oracle client (OciFalso.cpp): the library
// is the one the driver loads by the client's own name, and these extra
// entry points, resolved from the same loaded copy, script what its calls
// answer and tell what they were asked.
//
// The script, call by call (`chamada` is the OCI function's name):
//  - falha(chamada, aviso, codigo, texto): the next call of that name
//    returns OCI_ERROR (aviso 0) or OCI_SUCCESS_WITH_INFO (aviso 1) with the
//    record "ORA-<codigo>: <texto>"; several queue up in order.
//  - trava(chamada, congelada): the next call of that name blocks. A live
//    link (0) ends it at OCIBreak (ORA-01013) or at the service context's
//    call time-out (ORA-03156); a frozen one (1) ignores the break, whose
//    own call then blocks as well, and ends only at the call time-out, or
//    after kTravaMaxima with ORA-03113 when no time-out was set.
//  - resultado(colunas, linhas): the rows of the next SELECT executed.
//    `colunas`: "NOME:TIPO[:tamanho[:precisao[:escala]]]" joined by ",",
//    TIPO one of VARCHAR2, NUMBER, DATE, TIMESTAMP, TIMESTAMP_TZ,
//    BINARY_DOUBLE, CLOB, BLOB; `linhas`: one row a line, cells joined by
//    "|", "\N" for NULL; dates "yyyy-mm-dd hh:mm:ss", time stamps with
//    ".ffffff" and, with a zone, " +hh:mm"; numbers with a "." (given out
//    with the session's decimal character).
//  - versao(n): the client's major version; before 18 it has no call
//    time-out (OCI_ATTR_CALL_TIMEOUT is refused with ORA-24315).
// What it records, one event a line (registro): "OCILogon2 <user> <connect
// string>", "OCIAttrSet <HANDLE> <ATTR>=<value>", "OCIStmtPrepare2 <sql>",
// "OCIStmtExecute <iters> <sql>", "OCIDefineByPos2 <pos> <type> <size>",
// "OCIStmtFetch2", "OCITransCommit", "OCITransRollback", "OCIBreak",
// "OCIReset", "OCILogoff".
#include <dlfcn.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norva::testes {

class ControleOci {
 public:
  // The client library as the driver loads it (the loader's search, so the
  // copy the driver uses).
  explicit ControleOci(const char* nome = "libclntsh.so") {
    biblioteca_ = dlopen(nome, RTLD_NOW | RTLD_LOCAL);
    if (biblioteca_ == nullptr) throw std::runtime_error(std::string("stand-in OCI not found: ") + dlerror());
    liga("norva_oci_reinicia", reinicia_);
    liga("norva_oci_falha", falha_);
    liga("norva_oci_trava", trava_);
    liga("norva_oci_resultado", resultado_);
    liga("norva_oci_versao", versao_);
    liga("norva_oci_registro", registro_);
    liga("norva_oci_handles_vivos", vivos_);
    reinicia();
  }
  ~ControleOci() {
    reinicia();
    dlclose(biblioteca_);
  }
  ControleOci(const ControleOci&) = delete;
  ControleOci& operator=(const ControleOci&) = delete;

  // Forgets the script and the record and releases any blocked call.
  void reinicia() { reinicia_(); }
  void falha(const std::string& chamada, int codigo, const std::string& texto) {
    falha_(chamada.c_str(), 0, codigo, texto.c_str());
  }
  void aviso(const std::string& chamada, int codigo, const std::string& texto) {
    falha_(chamada.c_str(), 1, codigo, texto.c_str());
  }
  void trava(const std::string& chamada, bool congelada) { trava_(chamada.c_str(), congelada ? 1 : 0); }
  void resultado(const std::string& colunas, const std::string& linhas) {
    resultado_(colunas.c_str(), linhas.c_str());
  }
  void versao(int principal) { versao_(principal); }
  // Handles allocated and not yet freed (environments, error handles,
  // service contexts, statements).
  int handlesVivos() { return vivos_(); }

  std::vector<std::string> registro() {
    std::vector<std::string> linhas;
    std::istringstream in(registro_());
    for (std::string l; std::getline(in, l);) linhas.push_back(l);
    return linhas;
  }

 private:
  template <typename F>
  void liga(const char* nome, F& f) {
    f = reinterpret_cast<F>(dlsym(biblioteca_, nome));
    if (f == nullptr) throw std::runtime_error(std::string("stand-in OCI lacks ") + nome);
  }

  void* biblioteca_ = nullptr;
  void (*reinicia_)() = nullptr;
  void (*falha_)(const char*, int, int, const char*) = nullptr;
  void (*trava_)(const char*, int) = nullptr;
  void (*resultado_)(const char*, const char*) = nullptr;
  void (*versao_)(int) = nullptr;
  const char* (*registro_)() = nullptr;
  int (*vivos_)() = nullptr;
};

}  // namespace norva::testes
