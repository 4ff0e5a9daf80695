// /INSTALL and /UNINSTALL: register or remove the daemon as the systemd
// service TumelZelmoraC and tell the person the result (unless /SILENT).
// Main thread.
#pragma once

#include <string>

#include "hosts/service/service_switches.h"
#include "platform/systemd_unit.h"

namespace zelmora {

// Carries out the switches (install wins over uninstall) with the program
// file's full path, in the given places; returns the exit status (0 on
// success).
int RunServiceInstallation(const ServiceSwitches& switches, const std::string& program_path,
                           const SystemdUnitPlaces& places);

}  // namespace zelmora
