// The daemon's main, given what the shipped program takes as fixed: where
// /INSTALL puts the unit and which systemctl it runs, and the limits of a
// stop that waits for a run. The shipped ZelmoraC (main.cpp) passes the
// defaults; the tests' build of it (testing/) passes places and limits of
// the test's own. Main thread.
#pragma once

#include "hosts/service/stop_grace.h"
#include "platform/systemd_unit.h"

namespace zelmora {

struct ServiceHostOptions {
  SystemdUnitPlaces units;
  StopGrace::Limits stop_grace;
};

// The whole program: the switches, then the service; returns the exit status.
int ServiceMain(int argc, char** argv, const ServiceHostOptions& options);

}  // namespace zelmora
