#include "hosts/service/service_installer.h"

#include "hosts/service/service_unit.h"
#include "platform/console.h"
#include "platform/exception.h"
#include "platform/systemd_unit.h"

namespace zelmora {

int RunServiceInstallation(const ServiceSwitches& switches, const std::string& program_path) {
  const bool install = switches.Install;
  if (install) {
    // A unit in /etc/systemd/system would hide the package's own unit, and
    // its sandbox with it.
    if (std::string packaged = PackagedSystemdUnit(kServiceUnitName); !packaged.empty()) {
      if (!switches.Silent) {
        WriteStandardError(
            Format("Service \"%s\" is installed by its package (%s); "
                   "use \"systemctl enable --now %s\" instead of /INSTALL",
                   {kServiceName, packaged, kServiceUnitName}));
      }
      return 1;
    }
  }
  try {
    if (install) {
      InstallSystemdUnit(kServiceUnitName, ServiceUnitText(program_path));
    } else {
      UninstallSystemdUnit(kServiceUnitName);
    }
  } catch (const std::exception& e) {
    if (!switches.Silent) {
      WriteStandardError(Format(install ? "Service \"%s\" failed to install with error: \"%s\""
                                        : "Service \"%s\" failed to uninstall with error: \"%s\"",
                                {kServiceName, e.what()}));
    }
    return 1;
  }
  if (!switches.Silent) {
    WriteStandardOutput(install ? "Service installed successfully"
                                : "Service uninstalled successfully");
  }
  return 0;
}

}  // namespace zelmora
