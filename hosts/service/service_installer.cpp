/*
 * Carries out one install or uninstall and turns its result into an exit status. A packaged unit
 * is looked for first and ends the call before anything changes; otherwise an exception from the
 * unit operation becomes status 1. Silent drops the messages but not the status.
 */
#include "hosts/service/service_installer.h"

#include "hosts/service/service_unit.h"
#include "platform/console.h"
#include "platform/exception.h"

namespace zelmora {

int RunServiceInstallation(const ServiceSwitches& switches, const std::string& program_path,
                           const SystemdUnitPlaces& places) {
  // Uninstall is not read here: with neither switch set the call would uninstall, so callers enter
  // with at least one set.
  const bool install = switches.Install;
  // A unit in /etc/systemd/system would hide the package's own unit, and its
  // sandbox with it; the package's unit is the package's to remove.
  if (std::string packaged = PackagedSystemdUnit(places, kServiceUnitName); !packaged.empty()) {
    if (!switches.Silent) {
      WriteStandardError(
          Format(install ? "Servis \"%s\" instaliran je paketom (%s); umjesto /INSTALL "
                           "koristite \"systemctl enable --now %s\""
                         : "Servis \"%s\" instaliran je paketom (%s); umjesto /UNINSTALL "
                           "koristite \"systemctl disable --now %s\"",
                 {kServiceName, packaged, kServiceUnitName}));
    }
    return 1;
  }
  try {
    if (install) {
      // ServiceUnitText runs inside the try as well, so its exceptions are reported too.
      InstallSystemdUnit(places, kServiceUnitName, ServiceUnitText(program_path));
    } else {
      UninstallSystemdUnit(places, kServiceUnitName);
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
