// ThreadRole: a thread's role as a capability the lock analysis tracks, for
// state that one thread alone reads and writes without a lock (the module's
// loop thread). Such state is GUARDED_BY the role, the helpers that touch it
// REQUIRES it, and the functions through which that thread enters take the
// role with Assume. A function of another thread (an HTTP handler) that
// touches the state, or calls such a helper, is then a finding. Nothing is
// checked or stored at run time: the analysis takes Assume at its word, so
// the functions that call it say which thread they run on.
#pragma once

#include "platform/thread_annotations.h"

namespace zelmora {

class CAPABILITY("role") ThreadRole {
 public:
  ThreadRole() = default;
  ThreadRole(const ThreadRole&) = delete;
  ThreadRole& operator=(const ThreadRole&) = delete;

  // The calling function runs on the role's thread from here on.
  void Assume() const ASSERT_CAPABILITY(this) {}
};

}  // namespace zelmora
