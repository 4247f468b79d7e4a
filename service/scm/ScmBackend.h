#pragma once
// What the service control manager wrapper needs of the operating system: one
// method per advapi32 call it makes, with the answers decoded into plain
// records (texts in UTF-8). Every call answers the operating system's error
// code, 0 on success, so the wrapper itself decides which failures it expects
// (the size-first calls) and which it raises. Handles are opaque here; the
// wrapper owns each one (ScmHandles.h) and gives it back through
// closeServiceHandle or unlockServiceDatabase.
#include <cstdint>
#include <string>
#include <vector>

namespace norva::scm {

using RawHandle = void*;

struct ServiceStatus {
  std::uint32_t serviceType = 0;
  std::uint32_t currentState = 0;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
};

// One entry of an enumeration (of all services, or of a service's dependents).
struct ServiceEntry {
  std::string serviceName;
  std::string displayName;
  ServiceStatus status;
};

// The parts of a service's configuration the wrapper keeps.
struct ServiceConfig {
  std::uint32_t serviceType = 0;
  std::uint32_t startType = 0;
  std::string binaryPathName;  // exactly as stored: quotes and arguments included
  std::string serviceStartName;
};

class ScmBackend {
 public:
  virtual ~ScmBackend() = default;

  // Whether the operating system has a service control manager at all.
  virtual bool ntFamily() const = 0;

  // `machineName` empty: the local machine.
  virtual std::uint32_t openSCManager(const std::string& machineName, std::uint32_t access, RawHandle& manager) = 0;

  // The enumerations fill `services` only when `bufferSize` bytes hold them
  // all; otherwise they answer the more-data error with `bytesNeeded`.
  virtual std::uint32_t enumServicesStatus(RawHandle manager, std::uint32_t serviceType, std::uint32_t serviceState,
                                           std::uint32_t bufferSize, std::uint32_t& bytesNeeded,
                                           std::vector<ServiceEntry>& services) = 0;
  virtual std::uint32_t enumDependentServices(RawHandle service, std::uint32_t serviceState, std::uint32_t bufferSize,
                                              std::uint32_t& bytesNeeded, std::vector<ServiceEntry>& services) = 0;

  virtual std::uint32_t openService(RawHandle manager, const std::string& serviceName, std::uint32_t access,
                                    RawHandle& service) = 0;
  virtual std::uint32_t queryServiceStatus(RawHandle service, ServiceStatus& status) = 0;
  // Fills `config` only when `bufferSize` bytes hold it; otherwise answers the
  // insufficient-buffer error with `bytesNeeded`.
  virtual std::uint32_t queryServiceConfig(RawHandle service, std::uint32_t bufferSize, std::uint32_t& bytesNeeded,
                                           ServiceConfig& config) = 0;

  // Starts the service with no arguments.
  virtual std::uint32_t startService(RawHandle service) = 0;
  virtual std::uint32_t controlService(RawHandle service, std::uint32_t control, ServiceStatus& status) = 0;
  // Changes the start type and nothing else of the configuration.
  virtual std::uint32_t changeServiceStartType(RawHandle service, std::uint32_t startType) = 0;

  virtual std::uint32_t lockServiceDatabase(RawHandle manager, RawHandle& lock) = 0;
  virtual std::uint32_t unlockServiceDatabase(RawHandle lock) = 0;
  virtual std::uint32_t closeServiceHandle(RawHandle handle) = 0;

  // The operating system's text for an error code.
  virtual std::string errorText(std::uint32_t code) const = 0;
};

}  // namespace norva::scm
