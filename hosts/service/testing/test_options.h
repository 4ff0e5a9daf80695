// What the tests' build of the daemon (test_build_main.cpp) and the
// installer's tests take from the environment in place of the shipped
// program's fixed places and limits. Test code only: the shipped ZelmoraC
// reads none of these variables.
//
// ZELMORA_TEST_UNIT_DIR: the folder the unit goes to; systemctl is then run
// only when ZELMORA_TEST_SYSTEMCTL names a stand-in for it (which is then
// also told to reload), and packaged units are looked for only where
// ZELMORA_TEST_VENDOR_UNIT_DIR says (nowhere without it), so that a test
// can never change the machine's real systemd configuration nor depend on
// what is installed there. ZELMORA_TEST_STOP_DEADLINE_MS: the network
// deadline of a stop that waits for a run, in milliseconds.
#pragma once

#include "hosts/service/service_main.h"

namespace zelmora::testing {

SystemdUnitPlaces SystemdUnitPlacesFromEnvironment();
ServiceHostOptions ServiceHostOptionsFromEnvironment();

}  // namespace zelmora::testing
