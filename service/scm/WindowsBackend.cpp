// Each method is one advapi32 call; the error code of a failed call is taken
// at once, before anything else can overwrite it.
#include "service/scm/WindowsBackend.h"

#include "base/Texto.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace norva::scm {
namespace {

// Copies UTF-16 code units one by one into wchar_t, which is 16 bits wide on Windows.
std::wstring wide(const std::string& utf8) {
  const std::u16string u16 = base::toUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string narrow(const wchar_t* text) {
  // A null pointer from the system becomes an empty string.
  if (text == nullptr) return {};
  const std::wstring w(text);
  return base::fromUtf16(std::u16string(w.begin(), w.end()));
}

// RawHandle carries the SC_HANDLE unchanged; this only restores its type.
SC_HANDLE sc(RawHandle h) { return static_cast<SC_HANDLE>(h); }

// Maps success to 0 and failure to the system error, matching the backend's zero-means-success
// convention.
std::uint32_t result(BOOL ok) { return ok ? 0 : static_cast<std::uint32_t>(GetLastError()); }

ServiceStatus decoded(const SERVICE_STATUS& s) {
  ServiceStatus r;
  r.serviceType = s.dwServiceType;
  r.currentState = s.dwCurrentState;
  r.controlsAccepted = s.dwControlsAccepted;
  r.win32ExitCode = s.dwWin32ExitCode;
  r.serviceSpecificExitCode = s.dwServiceSpecificExitCode;
  r.checkPoint = s.dwCheckPoint;
  r.waitHint = s.dwWaitHint;
  return r;
}

// A buffer of `bytes` bytes, aligned for the records the system writes into it
// (they hold pointers into the buffer itself).
class Buffer {
 public:
  // Rounds the byte count up to whole max_align_t words: with 16-byte words, 100 bytes become 7
  // words (112 bytes), and 0 bytes give no storage.
  explicit Buffer(std::uint32_t bytes) : words_((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {}
  template <typename T>
  T* as() {
    // An empty buffer yields nullptr, which the size-first calls pass to ask only for the needed
    // size.
    return words_.empty() ? nullptr : reinterpret_cast<T*>(words_.data());
  }

 private:
  std::vector<std::max_align_t> words_;
};

void decodeEntries(const ENUM_SERVICE_STATUSW* entries, DWORD count, std::vector<ServiceEntry>& services) {
  // The output is replaced, not appended to.
  services.clear();
  services.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The names are converted into UTF-8 copies here, because they point into a buffer that dies
    // when the call returns.
    services.push_back({narrow(entries[i].lpServiceName), narrow(entries[i].lpDisplayName),
                        decoded(entries[i].ServiceStatus)});
  }
}

}  // namespace

bool WindowsBackend::ntFamily() const {
  // Every Windows this builds for is of the NT family.
  return true;
}

std::uint32_t WindowsBackend::openSCManager(const std::string& machineName, std::uint32_t access, RawHandle& manager) {
  const std::wstring machine = wide(machineName);
  // An empty machine name passes nullptr, which selects the local machine; the database argument
  // nullptr selects the active database.
  SC_HANDLE h = OpenSCManagerW(machineName.empty() ? nullptr : machine.c_str(), nullptr, access);
  if (h == nullptr) return static_cast<std::uint32_t>(GetLastError());
  manager = h;
  return 0;
}

std::uint32_t WindowsBackend::enumServicesStatus(RawHandle manager, std::uint32_t serviceType,
                                                 std::uint32_t serviceState, std::uint32_t bufferSize,
                                                 std::uint32_t& bytesNeeded, std::vector<ServiceEntry>& services) {
  Buffer buffer(bufferSize);
  DWORD needed = 0;
  DWORD count = 0;
  // The resume position starts at 0 on every call, so each call enumerates from the first service.
  DWORD resume = 0;
  const BOOL ok = EnumServicesStatusW(sc(manager), serviceType, serviceState, buffer.as<ENUM_SERVICE_STATUSW>(),
                                      bufferSize, &needed, &count, &resume);
  const std::uint32_t error = result(ok);
  // The needed size is passed out even on failure; it is the value the size-first caller reads
  // after ERROR_MORE_DATA.
  bytesNeeded = needed;
  // Entries are decoded only on full success; a partial fill reported with more data is dropped.
  if (error == 0) decodeEntries(buffer.as<ENUM_SERVICE_STATUSW>(), count, services);
  return error;
}

std::uint32_t WindowsBackend::enumDependentServices(RawHandle service, std::uint32_t serviceState,
                                                    std::uint32_t bufferSize, std::uint32_t& bytesNeeded,
                                                    std::vector<ServiceEntry>& services) {
  Buffer buffer(bufferSize);
  DWORD needed = 0;
  DWORD count = 0;
  const BOOL ok = EnumDependentServicesW(sc(service), serviceState, buffer.as<ENUM_SERVICE_STATUSW>(), bufferSize,
                                         &needed, &count);
  const std::uint32_t error = result(ok);
  bytesNeeded = needed;
  // As with the full list, the output is touched only when the call succeeds.
  if (error == 0) decodeEntries(buffer.as<ENUM_SERVICE_STATUSW>(), count, services);
  return error;
}

std::uint32_t WindowsBackend::openService(RawHandle manager, const std::string& serviceName, std::uint32_t access,
                                          RawHandle& service) {
  const std::wstring name = wide(serviceName);
  SC_HANDLE h = OpenServiceW(sc(manager), name.c_str(), access);
  if (h == nullptr) return static_cast<std::uint32_t>(GetLastError());
  service = h;
  return 0;
}

std::uint32_t WindowsBackend::queryServiceStatus(RawHandle service, ServiceStatus& status) {
  SERVICE_STATUS s{};
  const std::uint32_t error = result(QueryServiceStatus(sc(service), &s));
  if (error == 0) status = decoded(s);
  return error;
}

std::uint32_t WindowsBackend::queryServiceConfig(RawHandle service, std::uint32_t bufferSize,
                                                 std::uint32_t& bytesNeeded, ServiceConfig& config) {
  Buffer buffer(bufferSize);
  auto* c = buffer.as<QUERY_SERVICE_CONFIGW>();
  DWORD needed = 0;
  const std::uint32_t error = result(QueryServiceConfigW(sc(service), c, bufferSize, &needed));
  bytesNeeded = needed;
  // c is nullptr for the zero-size probe, so a success there fills nothing.
  if (error == 0 && c != nullptr) {
    config.serviceType = c->dwServiceType;
    config.startType = c->dwStartType;
    config.binaryPathName = narrow(c->lpBinaryPathName);
    config.serviceStartName = narrow(c->lpServiceStartName);
  }
  return error;
}

std::uint32_t WindowsBackend::startService(RawHandle service) { return result(StartServiceW(sc(service), 0, nullptr)); }

std::uint32_t WindowsBackend::controlService(RawHandle service, std::uint32_t control, ServiceStatus& status) {
  SERVICE_STATUS s{};
  const std::uint32_t error = result(ControlService(sc(service), control, &s));
  if (error == 0) status = decoded(s);
  return error;
}

std::uint32_t WindowsBackend::changeServiceStartType(RawHandle service, std::uint32_t startType) {
  // SERVICE_NO_CHANGE for type and error control, and nullptr for every string argument, leave
  // everything but the start type as it is.
  return result(ChangeServiceConfigW(sc(service), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr));
}

std::uint32_t WindowsBackend::lockServiceDatabase(RawHandle manager, RawHandle& lock) {
  // The SC_LOCK is handed out as a RawHandle and given back unchanged to UnlockServiceDatabase.
  SC_LOCK l = LockServiceDatabase(sc(manager));
  if (l == nullptr) return static_cast<std::uint32_t>(GetLastError());
  lock = l;
  return 0;
}

std::uint32_t WindowsBackend::unlockServiceDatabase(RawHandle lock) { return result(UnlockServiceDatabase(lock)); }

std::uint32_t WindowsBackend::closeServiceHandle(RawHandle handle) { return result(CloseServiceHandle(sc(handle))); }

std::string WindowsBackend::errorText(std::uint32_t code) const {
  wchar_t text[512] = {};
  // Language 0 lets the system choose; the buffer holds 512 wide characters.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, static_cast<DWORD>(sizeof text / sizeof text[0]), nullptr);
  // A length of zero means formatting failed, for example for a code that has no system text.
  if (length == 0) return "unknown error";
  std::string message = narrow(text);
  // The system's texts end with a line break and often a full stop.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    // A text ending in '.\r\n' loses all three characters, along with any spaces mixed in among
    // them.
    message.pop_back();
  }
  return message;
}

}  // namespace norva::scm
