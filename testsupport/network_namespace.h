// Test helper: a network namespace of the test's own, so that a test can be
// a client that is not this machine. The calling thread (and every thread it
// starts from then on, with the sockets they make) moves into a new network
// namespace holding loopback and a veth pair whose two ends carry
// kOtherAddress and kThisAddress (/24 each); the destructor moves the thread
// back. Nothing of it is seen outside: the namespace ends with its last
// socket. Needs CAP_NET_ADMIN and the `ip` program (iproute2); Problem()
// says why the namespace could not be made, and the test then skips.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace zelmora::testing {

class TestNetworkNamespace {
 public:
  static constexpr const char* kOtherAddress = "192.0.2.1";  // a client elsewhere
  static constexpr const char* kThisAddress = "192.0.2.2";   // the machine under test

  TestNetworkNamespace();
  ~TestNetworkNamespace();
  TestNetworkNamespace(const TestNetworkNamespace&) = delete;
  TestNetworkNamespace& operator=(const TestNetworkNamespace&) = delete;

  bool Entered() const { return entered_; }
  // Gives the namespace's loopback the MTU of an Ethernet link, so that
  // connections over it get the socket buffers of one; false (with
  // Problem()) when it cannot.
  bool SetLoopbackMtu(int mtu) { return entered_ && Run("link set lo mtu " + std::to_string(mtu)); }
  const std::string& Problem() const { return problem_; }

 private:
  bool Run(const std::string& command);  // an `ip` command line, in the namespace
  UniqueFd original_;                    // the namespace the thread came from
  bool entered_ = false;
  std::string problem_;
};

}  // namespace zelmora::testing
