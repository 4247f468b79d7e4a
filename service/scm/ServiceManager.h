#pragma once
// The service control manager as two classes: TServiceManager, a connection
// to the manager of one machine with the list of every installed service, and
// TServiceInfo, one entry of that list with its status, configuration and
// control operations. Every operating-system call goes through the ScmBackend
// the manager is given; a failed call raises ServiceManagerError with the
// system's code and text. Waits between status reads go through base::pause.
//
// Not thread-safe: one thread uses a manager and its entries at a time.
// Entries belong to the manager and die with its list (deactivation or a
// rebuild); no service handle is kept open between operations.
#include "service/scm/ScmBackend.h"
#include "service/scm/ScmHandles.h"
#include "service/scm/ServiceManagerError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norva::scm {

enum class TServiceState { ssStopped, ssStartPending, ssStopPending, ssRunning, ssContinuePending, ssPausePending, ssPaused };

enum class TServiceAccept { saStop, saPauseContinue, saShutdown };

// A set of TServiceAccept.
class TServiceAccepts {
 public:
  constexpr TServiceAccepts() = default;
  constexpr TServiceAccepts(std::initializer_list<TServiceAccept> members) {
    for (auto m : members) include(m);
  }
  constexpr bool contains(TServiceAccept a) const { return (bits_ & bit(a)) != 0; }
  constexpr void include(TServiceAccept a) { bits_ = static_cast<std::uint8_t>(bits_ | bit(a)); }
  constexpr bool operator==(const TServiceAccepts&) const = default;

 private:
  static constexpr std::uint8_t bit(TServiceAccept a) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(a)); }
  std::uint8_t bits_ = 0;
};

enum class TServiceStartup { ssAutomatic, ssManual, ssDisabled };

class TServiceManager;

class TServiceInfo {
 public:
  TServiceInfo(TServiceManager& manager, int index, ServiceEntry entry);
  TServiceInfo(const TServiceInfo&) = delete;
  TServiceInfo& operator=(const TServiceInfo&) = delete;

  const std::string& ServiceName() const { return FServiceName; }
  const std::string& DisplayName() const { return FDisplayName; }
  int Index() const { return FIndex; }

  // Live: status and configuration are read anew at every property read.
  bool Live() const { return FLive; }
  void SetLive(bool value) { FLive = value; }

  TServiceState State();
  void SetState(TServiceState value);
  TServiceAccepts Accepts();

  bool OwnProcess();
  bool Interactive();
  TServiceStartup StartType();
  void SetStartType(TServiceStartup value);
  std::string BinaryPath();  // as stored: quotes and arguments included

  // Searched on first use and kept.
  int DependentCount();
  TServiceInfo& GetDependent(int Index);

  // With Wait, each returns once the service reached the state asked for.
  void ServiceStart(bool Wait);
  void ServiceStop(bool Wait);
  void ServicePause(bool Wait);
  void ServiceContinue(bool Wait);

 private:
  class OpenScope;

  void Query();
  void QueryConfig();
  void SearchDependents();
  void WaitFor(std::uint32_t wantedState);
  void Control(std::uint32_t control, std::uint32_t access, bool Wait, std::uint32_t wantedState);

  int FIndex;
  TServiceManager& FServiceManager;
  ServiceHandle FHandle;
  ServiceStatus FServiceStatus;
  std::string FServiceName;
  std::string FDisplayName;
  bool FDependentsSearched = false;
  std::vector<std::reference_wrapper<TServiceInfo>> FDependents;  // entries of the same manager
  bool FLive = false;
  bool FConfigQueried = false;
  bool FOwnProcess = false;
  bool FInteractive = false;
  TServiceStartup FStartType = TServiceStartup::ssManual;
  std::string FBinaryPath;
  std::string FUserName;
};

class TServiceManager {
 public:
  // Inactive, with an empty list. The backend must outlive the manager.
  explicit TServiceManager(ScmBackend& backend);
  ~TServiceManager();
  TServiceManager(const TServiceManager&) = delete;
  TServiceManager& operator=(const TServiceManager&) = delete;

  bool Active() const { return FManager != nullptr; }
  // true: connects to the manager of MachineName and loads the list; false:
  // drops the list, releases the database lock and disconnects.
  void SetActive(bool value);

  const std::string& MachineName() const { return FMachineName; }
  void SetMachineName(const std::string& value);
  bool AllowLocking() const { return FAllowLocking; }
  void SetAllowLocking(bool value);

  void RebuildServicesList();
  int ServiceCount() const { return static_cast<int>(FServices.size()); }
  TServiceInfo& GetService(int Index);
  // Both compare without regard to letter case; the second against each
  // entry's configured binary path, whole (no quotes or arguments removed).
  TServiceInfo& GetServiceByName(const std::string& Name);
  TServiceInfo& GetBinaryPathByName(const std::string& Name);
  void DeleteService(int Index);

  // The service database lock (needs AllowLocking before activation).
  void LockDatabase();
  void UnlockDatabase();
  bool Locked() const { return FLock != nullptr; }

 private:
  friend class TServiceInfo;

  [[noreturn]] void RaiseOsError(std::uint32_t code) const;
  void Check(std::uint32_t code) const {
    if (code != 0) RaiseOsError(code);
  }
  ServiceHandle OpenService(const std::string& name, std::uint32_t access);
  void Deactivate() noexcept;

  ScmBackend& FBackend;
  ServiceHandle FManager;
  DatabaseLock FLock;
  std::string FMachineName;
  std::vector<std::unique_ptr<TServiceInfo>> FServices;
  bool FAllowLocking = false;
};

}  // namespace norva::scm
