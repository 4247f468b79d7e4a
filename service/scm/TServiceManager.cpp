/*
 * Holds the connection to one machine's service manager, an optional database lock, and the list
 * of entries built from an enumeration of Win32 services. SetActive opens the connection and
 * builds the list, and undoes both if the list cannot be built. Deactivate tears down the entries,
 * the lock and the connection in that order. Entries reach the backend through the friend members
 * OpenService, Check and RaiseOsError, which turn a nonzero system code into ServiceManagerError.
 */
#include "service/scm/ServiceManager.h"

#include "service/scm/SameText.h"
#include "service/scm/ScmCodes.h"

#include <string>
#include <utility>

namespace norva::scm {

TServiceManager::TServiceManager(ScmBackend& backend) : FBackend(backend) {}

TServiceManager::~TServiceManager() { Deactivate(); }

void TServiceManager::Deactivate() noexcept {
  // Entries first: they must not outlive the connection they were read on.
  FServices.clear();
  // The lock is released while the connection it was taken on is still open.
  FLock.reset();
  FManager.reset();
}

void TServiceManager::RaiseOsError(std::uint32_t code) const {
  // Code 5, for example, gives 'System error 5: ' followed by the backend's text for it, and the
  // code is kept in the error.
  throw ServiceManagerError("System error " + std::to_string(code) + ": " + FBackend.errorText(code), code);
}

void TServiceManager::SetActive(bool value) {
  if (!value) {
    Deactivate();
    return;
  }
  if (Active()) return;
  if (!FBackend.ntFamily()) throw ServiceManagerError("This program only works on Windows NT, 2000 or XP");
  std::uint32_t access = codes::kManagerConnect | codes::kManagerEnumerateService;
  // The lock right is requested only with AllowLocking, which is why that setting must be made
  // before activation.
  if (FAllowLocking) access |= codes::kManagerLock;
  RawHandle manager = nullptr;
  Check(FBackend.openSCManager(FMachineName, access, manager));
  FManager = ServiceHandle(manager, HandleCloser{&FBackend});
  // A connection without its list would report Active for a manager that
  // cannot answer anything.
  try {
    RebuildServicesList();
  } catch (...) {
    Deactivate();
    throw;
  }
}

void TServiceManager::SetMachineName(const std::string& value) {
  if (Active()) throw ServiceManagerError("Cannot change machine name while active");
  FMachineName = value;
}

void TServiceManager::SetAllowLocking(bool value) {
  if (Active()) throw ServiceManagerError("Cannot change allow locking while active");
  FAllowLocking = value;
}

void TServiceManager::RebuildServicesList() {
  if (!Active()) throw ServiceManagerError("BuildServicesList only works when active");
  // Cleared before enumerating, so a failure leaves an empty list.
  FServices.clear();
  std::uint32_t needed = 0;
  std::vector<ServiceEntry> entries;
  // Size first: an empty buffer is answered with the size the list needs.
  const std::uint32_t first =
      FBackend.enumServicesStatus(FManager.get(), codes::kWin32, codes::kStateAll, 0, needed, entries);
  if (first == 0) return;  // nothing installed
  if (first != codes::kErrorMoreData) RaiseOsError(first);
  entries.clear();
  std::uint32_t neededAgain = 0;
  Check(FBackend.enumServicesStatus(FManager.get(), codes::kWin32, codes::kStateAll, needed, neededAgain, entries));
  FServices.reserve(entries.size());
  for (auto& entry : entries) {
    // An entry's index is its position in the list.
    FServices.push_back(std::make_unique<TServiceInfo>(*this, static_cast<int>(FServices.size()), std::move(entry)));
  }
}

TServiceInfo& TServiceManager::GetService(int Index) {
  if (Index < 0 || Index >= ServiceCount()) throw ServiceManagerError("Index out of bounds");
  return *FServices[static_cast<std::size_t>(Index)];
}

TServiceInfo& TServiceManager::GetServiceByName(const std::string& Name) {
  for (auto& service : FServices) {
    if (sameText(service->ServiceName(), Name)) return *service;
  }
  throw ServiceManagerError("Service not found");
}

TServiceInfo& TServiceManager::GetBinaryPathByName(const std::string& Name) {
  // An entry whose configuration cannot be read ends the search with that
  // error: the entries after it are not examined.
  for (auto& service : FServices) {
    // BinaryPath reads each entry's configuration the first time it is asked, so this walk can
    // cost one query per entry.
    if (sameText(service->BinaryPath(), Name)) return *service;
  }
  throw ServiceManagerError("Service not found");
}

void TServiceManager::DeleteService(int /*Index*/) { throw ServiceManagerError("Not implemented"); }

void TServiceManager::LockDatabase() {
  if (!FAllowLocking) throw ServiceManagerError("Locking of the service manager not allowed!");
  if (FLock) return;
  RawHandle lock = nullptr;
  Check(FBackend.lockServiceDatabase(FManager.get(), lock));
  FLock = DatabaseLock(lock, LockReleaser{&FBackend});
}

void TServiceManager::UnlockDatabase() {
  if (!FLock) return;
  // release hands the lock out before the call, so FLock is empty even when unlocking fails and
  // the error is raised.
  Check(FBackend.unlockServiceDatabase(FLock.release()));
}

ServiceHandle TServiceManager::OpenService(const std::string& name, std::uint32_t access) {
  RawHandle service = nullptr;
  // Checked before wrapping, so a failed open owns no handle.
  Check(FBackend.openService(FManager.get(), name, access, service));
  return ServiceHandle(service, HandleCloser{&FBackend});
}

}  // namespace norva::scm
