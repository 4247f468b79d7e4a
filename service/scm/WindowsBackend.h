/*
 * Implements the ScmBackend interface over the Windows service control manager. Each operation
 * returns a std::uint32_t status and hands back handles or results through its reference
 * parameters, and errorText turns such a code into a message. The calls follow a fixed order:
 * openSCManager yields the manager handle that openService, enumServicesStatus and
 * lockServiceDatabase take. The service handle from openService then feeds the queries,
 * startService, controlService and changeServiceStartType. A lock from lockServiceDatabase is
 * released through unlockServiceDatabase, and handles are given back through closeServiceHandle.
 */
#pragma once
// The service control manager of Windows, through advapi32's wide-character
// calls. Texts cross as UTF-8 on this side and UTF-16 on the system's.
#include "service/scm/ScmBackend.h"

namespace norva::scm {

class WindowsBackend final : public ScmBackend {
 public:
  bool ntFamily() const override;
  std::uint32_t openSCManager(const std::string& machineName, std::uint32_t access, RawHandle& manager) override;
  // The caller picks the buffer size, and bytesNeeded reports how many bytes the full answer
  // takes, so the call can be repeated with that size.
  std::uint32_t enumServicesStatus(RawHandle manager, std::uint32_t serviceType, std::uint32_t serviceState,
                                   std::uint32_t bufferSize, std::uint32_t& bytesNeeded,
                                   std::vector<ServiceEntry>& services) override;
  std::uint32_t enumDependentServices(RawHandle service, std::uint32_t serviceState, std::uint32_t bufferSize,
                                      std::uint32_t& bytesNeeded, std::vector<ServiceEntry>& services) override;
  std::uint32_t openService(RawHandle manager, const std::string& serviceName, std::uint32_t access,
                            RawHandle& service) override;
  std::uint32_t queryServiceStatus(RawHandle service, ServiceStatus& status) override;
  std::uint32_t queryServiceConfig(RawHandle service, std::uint32_t bufferSize, std::uint32_t& bytesNeeded,
                                   ServiceConfig& config) override;
  std::uint32_t startService(RawHandle service) override;
  std::uint32_t controlService(RawHandle service, std::uint32_t control, ServiceStatus& status) override;
  std::uint32_t changeServiceStartType(RawHandle service, std::uint32_t startType) override;
  std::uint32_t lockServiceDatabase(RawHandle manager, RawHandle& lock) override;
  std::uint32_t unlockServiceDatabase(RawHandle lock) override;
  std::uint32_t closeServiceHandle(RawHandle handle) override;
  std::string errorText(std::uint32_t code) const override;
};

}  // namespace norva::scm
