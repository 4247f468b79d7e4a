/*
 * Implements one entry of the service list. It caches the status read at enumeration and the
 * configuration read on first use, and refreshes both through the manager's backend on every read
 * when Live is set. Start, stop, pause and continue open a service handle for that one operation
 * through OpenScope and send the request. With Wait, they then poll the status until the wanted
 * state arrives or the checkpoint stalls. SetState chains these operations after letting any
 * pending transition finish, and SetStartType rewrites the start type under the manager's database
 * lock.
 */
#include "service/scm/ServiceManager.h"

#include "base/Runtime.h"
#include "service/scm/ScmCodes.h"

#include <chrono>
#include <exception>
#include <utility>

namespace norva::scm {
namespace {

// Pause between status reads when the service reports a wait hint of zero.
constexpr std::chrono::milliseconds kWaitWithoutHint{5000};

bool isPending(TServiceState s) {
  return s == TServiceState::ssStartPending || s == TServiceState::ssStopPending ||
         s == TServiceState::ssContinuePending || s == TServiceState::ssPausePending;
}

// The system numbers states 1 to 7 in the same order as TServiceState, so subtracting kStopped
// gives the enumerator: kRunning (4) becomes 3, which is ssRunning. Any value outside 1..7 raises.
TServiceState stateOf(std::uint32_t current) {
  if (current < codes::kStopped || current > codes::kPaused) throw ServiceManagerError("Service State unknown");
  return static_cast<TServiceState>(current - codes::kStopped);
}

std::uint32_t startTypeCode(TServiceStartup s) {
  switch (s) {
    case TServiceStartup::ssAutomatic: return codes::kAutoStart;
    case TServiceStartup::ssManual: return codes::kDemandStart;
    case TServiceStartup::ssDisabled: return codes::kDisabled;
  }
  throw ServiceManagerError("Service Start Type unknown");
}

// Start types other than automatic, on demand and disabled (boot or system start, for instance)
// raise, so QueryConfig fails for such a service.
TServiceStartup startTypeOf(std::uint32_t code) {
  switch (code) {
    case codes::kAutoStart: return TServiceStartup::ssAutomatic;
    case codes::kDemandStart: return TServiceStartup::ssManual;
    case codes::kDisabled: return TServiceStartup::ssDisabled;
    default: throw ServiceManagerError("Service Start Type unknown");
  }
}

}  // namespace

// The service handle of one operation: open while the scope lives, so the
// status reads of a wait use it, and closed when the scope ends, raised or not.
class TServiceInfo::OpenScope {
 public:
  // Opens the handle into the entry's own FHandle, where Query finds it. If the open throws, the
  // scope never exists and FHandle is not assigned.
  OpenScope(TServiceInfo& info, std::uint32_t access) : info_(info) {
    info_.FHandle = info_.FServiceManager.OpenService(info_.FServiceName, access);
  }
  ~OpenScope() { info_.FHandle.reset(); }
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;
  RawHandle get() const { return info_.FHandle.get(); }

 private:
  TServiceInfo& info_;
};

TServiceInfo::TServiceInfo(TServiceManager& manager, int index, ServiceEntry entry)
    : FIndex(index),
      FServiceManager(manager),
      FServiceStatus(entry.status),
      FServiceName(std::move(entry.serviceName)),
      FDisplayName(std::move(entry.displayName)) {}

// With an operation's handle open, the status is read on it. Otherwise a handle with only
// query-status rights is opened for this one read and closed at the end of the branch. The cached
// status changes only after a successful read.
void TServiceInfo::Query() {
  ScmBackend& backend = FServiceManager.FBackend;
  ServiceStatus status;
  if (FHandle) {
    FServiceManager.Check(backend.queryServiceStatus(FHandle.get(), status));
  } else {
    const ServiceHandle handle = FServiceManager.OpenService(FServiceName, codes::kServiceQueryStatus);
    FServiceManager.Check(backend.queryServiceStatus(handle.get(), status));
  }
  FServiceStatus = status;
}

void TServiceInfo::QueryConfig() {
  ScmBackend& backend = FServiceManager.FBackend;
  const ServiceHandle handle = FServiceManager.OpenService(FServiceName, codes::kServiceQueryConfig);
  std::uint32_t needed = 0;
  ServiceConfig config;
  // Size first: an empty buffer must be refused with the size it needs.
  const std::uint32_t first = backend.queryServiceConfig(handle.get(), 0, needed, config);
  // A zero-byte buffer that succeeds breaks the size-first exchange, so it is reported as an
  // internal error rather than a system one.
  if (first == 0) throw ServiceManagerError("Internal error: the configuration of " + FServiceName + " fit no buffer");
  // Any refusal other than insufficient buffer, such as access denied (5), is the real failure and
  // is raised.
  if (first != codes::kErrorInsufficientBuffer) FServiceManager.RaiseOsError(first);
  std::uint32_t neededAgain = 0;
  FServiceManager.Check(backend.queryServiceConfig(handle.get(), needed, neededAgain, config));

  // The start type is decoded before any field is written, so an unknown start type leaves the
  // earlier cached configuration and FConfigQueried as they were.
  const TServiceStartup startType = startTypeOf(config.startType);
  // Masking with kWin32 keeps only the two process bits: type 0x110 masks to 0x10 and counts as
  // own process (and interactive), while 0x20 does not.
  FOwnProcess = (config.serviceType & codes::kWin32) == codes::kWin32OwnProcess;
  FInteractive = (config.serviceType & codes::kInteractiveProcess) != 0;
  FStartType = startType;
  FBinaryPath = std::move(config.binaryPathName);
  FUserName = std::move(config.serviceStartName);
  FConfigQueried = true;
}

TServiceState TServiceInfo::State() {
  if (FLive) Query();
  return stateOf(FServiceStatus.currentState);
}

TServiceAccepts TServiceInfo::Accepts() {
  if (FLive) Query();
  TServiceAccepts accepts;
  if (FServiceStatus.controlsAccepted & codes::kAcceptStop) accepts.include(TServiceAccept::saStop);
  if (FServiceStatus.controlsAccepted & codes::kAcceptPauseContinue) accepts.include(TServiceAccept::saPauseContinue);
  if (FServiceStatus.controlsAccepted & codes::kAcceptShutdown) accepts.include(TServiceAccept::saShutdown);
  return accepts;
}

bool TServiceInfo::OwnProcess() {
  // Configuration is read once and kept, unless the entry is Live, in which case every read asks
  // again.
  if (FLive || !FConfigQueried) QueryConfig();
  return FOwnProcess;
}

bool TServiceInfo::Interactive() {
  if (FLive || !FConfigQueried) QueryConfig();
  return FInteractive;
}

TServiceStartup TServiceInfo::StartType() {
  if (FLive || !FConfigQueried) QueryConfig();
  return FStartType;
}

std::string TServiceInfo::BinaryPath() {
  if (FLive || !FConfigQueried) QueryConfig();
  return FBinaryPath;
}

void TServiceInfo::SearchDependents() {
  if (FDependentsSearched) return;
  ScmBackend& backend = FServiceManager.FBackend;
  const ServiceHandle handle = FServiceManager.OpenService(FServiceName, codes::kServiceEnumerateDependents);
  std::uint32_t needed = 0;
  std::vector<ServiceEntry> entries;
  // Size first; an empty buffer that is enough means there are none.
  const std::uint32_t first = backend.enumDependentServices(handle.get(), codes::kStateAll, 0, needed, entries);
  // Whatever the size probe left in entries is discarded, so a probe that succeeded (0) leaves the
  // list empty.
  entries.clear();
  if (first == codes::kErrorMoreData) {
    std::uint32_t neededAgain = 0;
    FServiceManager.Check(backend.enumDependentServices(handle.get(), codes::kStateAll, needed, neededAgain, entries));
  } else if (first != 0) {
    FServiceManager.RaiseOsError(first);
  }
  std::vector<std::reference_wrapper<TServiceInfo>> found;
  found.reserve(entries.size());
  // Dependents are resolved by name to entries of this manager's list; one absent from the list
  // raises Service not found and leaves FDependents as it was.
  for (const auto& entry : entries) found.emplace_back(FServiceManager.GetServiceByName(entry.serviceName));
  FDependents = std::move(found);
  // Set only after success, so a failed search is repeated on the next call.
  FDependentsSearched = true;
}

int TServiceInfo::DependentCount() {
  SearchDependents();
  return static_cast<int>(FDependents.size());
}

TServiceInfo& TServiceInfo::GetDependent(int Index) {
  SearchDependents();
  if (Index < 0 || Index >= static_cast<int>(FDependents.size())) throw ServiceManagerError("Index out of bounds");
  return FDependents[static_cast<std::size_t>(Index)].get();
}

void TServiceInfo::WaitFor(std::uint32_t wantedState) {
  // No overall limit: a service that keeps advancing its checkpoint is
  // waited for; one that stops advancing it for a whole wait hint is not.
  Query();
  while (FServiceStatus.currentState != wantedState) {
    const std::uint32_t checkPoint = FServiceStatus.checkPoint;
    const std::uint32_t hint = FServiceStatus.waitHint;
    // Each round waits one wait hint (3000 ms for a hint of 3000) or 5 s when the hint is 0, then
    // reads the status again.
    base::pause(hint == 0 ? kWaitWithoutHint : std::chrono::milliseconds(hint));
    Query();
    if (FServiceStatus.currentState == wantedState) break;
    // Compared with the checkpoint read before the pause: if it was 4, a new read still at 4 or
    // lower means no progress.
    if (FServiceStatus.checkPoint <= checkPoint) {
      throw ServiceManagerError("Service did not react within timeframe given");
    }
  }
}

void TServiceInfo::ServiceStart(bool Wait) {
  // Query-status rights are added only when waiting, since WaitFor reads the status through this
  // same handle.
  const OpenScope handle(*this, codes::kServiceStart | (Wait ? codes::kServiceQueryStatus : 0));
  FServiceManager.Check(FServiceManager.FBackend.startService(handle.get()));
  if (Wait) WaitFor(codes::kRunning);
}

void TServiceInfo::Control(std::uint32_t control, std::uint32_t access, bool Wait, std::uint32_t wantedState) {
  const OpenScope handle(*this, access | (Wait ? codes::kServiceQueryStatus : 0));
  ServiceStatus status;
  FServiceManager.Check(FServiceManager.FBackend.controlService(handle.get(), control, status));
  // The status the control returns becomes the cached one, so a non-live entry reports what the
  // service answered.
  FServiceStatus = status;
  if (Wait) WaitFor(wantedState);
}

void TServiceInfo::ServiceStop(bool Wait) {
  if (!Accepts().contains(TServiceAccept::saStop)) throw ServiceManagerError("Service cannot be Stopped");
  Control(codes::kControlStop, codes::kServiceStop, Wait, codes::kStopped);
}

void TServiceInfo::ServicePause(bool Wait) {
  if (!Accepts().contains(TServiceAccept::saPauseContinue)) throw ServiceManagerError("Service cannot be paused");
  Control(codes::kControlPause, codes::kServicePauseContinue, Wait, codes::kPaused);
}

void TServiceInfo::ServiceContinue(bool Wait) {
  if (!Accepts().contains(TServiceAccept::saPauseContinue)) throw ServiceManagerError("Service cannot be continued");
  Control(codes::kControlContinue, codes::kServicePauseContinue, Wait, codes::kRunning);
}

void TServiceInfo::SetState(TServiceState value) {
  if (isPending(value)) throw ServiceManagerError("Cannot set a transitional state in TServiceInfo.");
  // A non-live entry refreshes once here; a live one is refreshed by State itself.
  if (!FLive) Query();
  // A service on its way somewhere is let arrive before it is sent elsewhere.
  switch (State()) {
    case TServiceState::ssStartPending:
    case TServiceState::ssContinuePending: WaitFor(codes::kRunning); break;
    case TServiceState::ssStopPending: WaitFor(codes::kStopped); break;
    case TServiceState::ssPausePending: WaitFor(codes::kPaused); break;
    default: break;
  }
  // Read again after any wait, since WaitFor leaves the arrived-at status cached.
  const TServiceState current = stateOf(FServiceStatus.currentState);
  if (current == value) return;
  switch (value) {
    case TServiceState::ssRunning:
      // A stopped service needs a start. The only other non-pending state left is paused, which
      // needs a continue.
      if (current == TServiceState::ssStopped) ServiceStart(true);
      else ServiceContinue(true);
      break;
    case TServiceState::ssPaused:
      if (current == TServiceState::ssRunning) {
        ServicePause(true);
        break;
      }
      ServiceStart(true);
      // A service that cannot be paused is not left running when paused was
      // asked for; the caller learns why the pause failed.
      try {
        ServicePause(true);
      } catch (...) {
        const std::exception_ptr pauseError = std::current_exception();
        try {
          // Errors from this stop are dropped, so the pause error is the one rethrown.
          ServiceStop(true);
        } catch (...) {
        }
        std::rethrow_exception(pauseError);
      }
      break;
    case TServiceState::ssStopped: ServiceStop(true); break;
    default: break;
  }
}

void TServiceInfo::SetStartType(TServiceStartup value) {
  // Always read anew, so the comparison sees the stored start type whether the entry is Live or
  // not.
  QueryConfig();
  if (FStartType == value) return;
  // A lock the caller already holds stays theirs.
  const bool lockHere = !FServiceManager.Locked();
  // LockDatabase raises unless AllowLocking was set, so without a lock already held this needs a
  // manager activated with locking allowed.
  if (lockHere) FServiceManager.LockDatabase();
  struct Unlock {
    TServiceManager& manager;
    bool active;
    ~Unlock() {
      if (!active) return;
      try {
        manager.UnlockDatabase();
      } catch (...) {
      }
    }
  } unlock{FServiceManager, lockHere};
  // Declared after unlock, so it is destroyed first: the service handle closes before the lock is
  // released, on success or failure.
  const OpenScope handle(*this, codes::kServiceChangeConfig);
  FServiceManager.Check(FServiceManager.FBackend.changeServiceStartType(handle.get(), startTypeCode(value)));
  FStartType = value;
}

}  // namespace norva::scm
