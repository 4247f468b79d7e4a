#pragma once
// Owned handles of the service control manager: a manager or service handle is
// closed, a database lock released, when its owner lets go of it. Giving a
// handle back can fail only in ways nobody could act on, so it never raises.
#include "service/scm/ScmBackend.h"

#include <memory>

namespace norva::scm {

struct HandleCloser {
  ScmBackend* backend = nullptr;
  void operator()(RawHandle handle) const noexcept {
    try {
      backend->closeServiceHandle(handle);
    } catch (...) {
    }
  }
};

struct LockReleaser {
  ScmBackend* backend = nullptr;
  void operator()(RawHandle lock) const noexcept {
    try {
      backend->unlockServiceDatabase(lock);
    } catch (...) {
    }
  }
};

using ServiceHandle = std::unique_ptr<void, HandleCloser>;
using DatabaseLock = std::unique_ptr<void, LockReleaser>;

}  // namespace norva::scm
