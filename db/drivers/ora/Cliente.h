#pragma once
// The Oracle client library (OCI), loaded at run time: the service must run
// where no Oracle client is installed, and only a connection to Oracle needs
// it. These are our own declarations of the few documented OCI calls and
// constants the driver uses.
#include "db/EDatabaseError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norva::db::drivers::ora {

using sword = int;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using OraText = unsigned char;

// OCI handle types (opaque).
struct OCIEnv;
struct OCIError;
struct OCISvcCtx;
struct OCIStmt;
struct OCIDefine;
struct OCISnapshot;

namespace oci {
inline constexpr sword SUCCESS = 0;
inline constexpr sword SUCCESS_WITH_INFO = 1;
inline constexpr sword NO_DATA = 100;
inline constexpr ub4 DEFAULT = 0;
inline constexpr ub4 THREADED = 1;
inline constexpr ub4 HTYPE_ENV = 1;
inline constexpr ub4 HTYPE_ERROR = 2;
inline constexpr ub4 HTYPE_SVCCTX = 3;
inline constexpr ub4 HTYPE_STMT = 4;
inline constexpr ub4 DTYPE_PARAM = 53;
inline constexpr ub4 NTV_SYNTAX = 1;
inline constexpr ub4 ATTR_DATA_SIZE = 1;
inline constexpr ub4 ATTR_DATA_TYPE = 2;
inline constexpr ub4 ATTR_NAME = 4;
inline constexpr ub4 ATTR_PRECISION = 5;
inline constexpr ub4 ATTR_SCALE = 6;
inline constexpr ub4 ATTR_PARAM_COUNT = 18;
inline constexpr ub4 ATTR_STMT_TYPE = 24;
inline constexpr ub4 ATTR_PREFETCH_ROWS = 11;
inline constexpr ub4 ATTR_PREFETCH_MEMORY = 13;
inline constexpr ub4 ATTR_CALL_TIMEOUT = 531;  // clients 18c and later; refused by older ones
inline constexpr ub2 STMT_SELECT = 1;
inline constexpr ub2 FETCH_NEXT = 2;
inline constexpr ub2 SQLT_CHR = 1;
inline constexpr ub2 SQLT_NUM = 2;
inline constexpr ub2 SQLT_STR = 5;
inline constexpr ub2 SQLT_LNG = 8;
inline constexpr ub2 SQLT_LBI = 24;
inline constexpr ub2 SQLT_DAT = 12;
inline constexpr ub2 SQLT_IBFLOAT = 100;
inline constexpr ub2 SQLT_IBDOUBLE = 101;
inline constexpr ub2 SQLT_CLOB = 112;
inline constexpr ub2 SQLT_BLOB = 113;
inline constexpr ub2 SQLT_TIMESTAMP = 187;
inline constexpr ub2 SQLT_TIMESTAMP_TZ = 188;
inline constexpr ub2 SQLT_TIMESTAMP_LTZ = 232;
inline constexpr ub2 AL32UTF8 = 873;
}  // namespace oci

// The entry points, resolved from the library when the first Oracle
// connection opens.
struct Api {
  sword (*OCIEnvNlsCreate)(OCIEnv**, ub4, void*, void* (*)(void*, std::size_t),
                           void* (*)(void*, void*, std::size_t), void (*)(void*, void*), std::size_t, void**, ub2,
                           ub2);
  sword (*OCIHandleAlloc)(const void*, void**, ub4, std::size_t, void**);
  sword (*OCIHandleFree)(void*, ub4);
  sword (*OCILogon2)(OCIEnv*, OCIError*, OCISvcCtx**, const OraText*, ub4, const OraText*, ub4, const OraText*,
                     ub4, ub4);
  sword (*OCILogoff)(OCISvcCtx*, OCIError*);
  sword (*OCIStmtPrepare2)(OCISvcCtx*, OCIStmt**, OCIError*, const OraText*, ub4, const OraText*, ub4, ub4, ub4);
  sword (*OCIStmtRelease)(OCIStmt*, OCIError*, const OraText*, ub4, ub4);
  sword (*OCIStmtExecute)(OCISvcCtx*, OCIStmt*, OCIError*, ub4, ub4, const OCISnapshot*, OCISnapshot*, ub4);
  sword (*OCIStmtFetch2)(OCIStmt*, OCIError*, ub4, ub2, sb4, ub4);
  sword (*OCIAttrGet)(const void*, ub4, void*, ub4*, ub4, OCIError*);
  sword (*OCIAttrSet)(void*, ub4, void*, ub4, ub4, OCIError*);
  sword (*OCIParamGet)(const void*, ub4, OCIError*, void**, ub4);
  sword (*OCIDescriptorFree)(void*, ub4);
  sword (*OCIDefineByPos2)(OCIStmt*, OCIDefine**, OCIError*, ub4, void*, std::int64_t, ub2, void*, ub4*, ub2*,
                           ub4);
  sword (*OCIErrorGet)(void*, ub4, OraText*, sb4*, OraText*, ub4, ub4);
  sword (*OCITransCommit)(OCISvcCtx*, OCIError*, ub4);
  sword (*OCITransRollback)(OCISvcCtx*, OCIError*, ub4);
  sword (*OCIBreak)(void*, OCIError*);
};

// The library's name on this platform, and the names it is looked for under
// when that one is missing (Instant Client on Linux installs the versioned
// file alone, libclntsh.so.23.1 and so on, newest first).
const char* nomeBiblioteca();
std::vector<std::string> nomesVersionados();

// Loads the library (once per process; a failed load is tried again at the
// next connection) and resolves the entry points; fails with an
// EDatabaseError naming the library (or the missing entry point).
const Api& api();

// The handles, each freed with its kind.
struct LiberaHandle {
  sword (*libera)(void*, ub4) = nullptr;
  ub4 tipo = 0;
  void operator()(void* h) const noexcept {
    if (h != nullptr) libera(h, tipo);
  }
};
using AmbientePtr = std::unique_ptr<OCIEnv, LiberaHandle>;
using ErroPtr = std::unique_ptr<OCIError, LiberaHandle>;
// A logged-on service context ends with OCILogoff, on its error handle.
struct Desconecta {
  const Api* api = nullptr;
  OCIError* err = nullptr;
  void operator()(OCISvcCtx* s) const noexcept { api->OCILogoff(s, err); }
};
using SessaoPtr = std::unique_ptr<OCISvcCtx, Desconecta>;

// One record of the diagnostics a call left in a handle: the ORA number and
// the message on one line ("ORA-28002: the password will expire ...").
struct Diagnostico {
  sb4 numero = 0;
  std::string texto;
};
// Every record `handle` (of kind `tipo`: HTYPE_ERROR, or HTYPE_ENV for a
// failed environment) holds, in order.
std::vector<Diagnostico> diagnosticos(void* handle, ub4 tipo);

// "ORA-nnnnn", the layer's code of an Oracle error.
std::string codigoOra(sb4 numero);

// The error recorded in `erro` after a failed call with result `r`.
EDatabaseError erro(OCIError* erro, sword r, const std::string& sql);

}  // namespace norva::db::drivers::ora
