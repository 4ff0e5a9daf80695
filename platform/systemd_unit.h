// Registration of a systemd service unit, the Linux form of installing and
// removing a service: the unit file in /etc/systemd/system, then
// `systemctl daemon-reload` and `systemctl enable` / `disable` where systemctl
// exists. Called on the main thread of an installing program.
//
// Where all this happens is a value the caller passes: the machine's places
// in the shipped program; tests name folders and a stand-in systemctl of
// their own, so that they never change the machine's real systemd
// configuration nor depend on what is installed there.
#pragma once

#include <string>
#include <vector>

namespace zelmora {

struct SystemdUnitPlaces {
  // The folder the unit files go to (no trailing '/').
  std::string unit_folder = "/etc/systemd/system";
  // Where a package puts its units, looked in in this order.
  std::vector<std::string> packaged_folders = {"/usr/lib/systemd/system", "/lib/systemd/system"};
  // The first of these that is executable is run; with none, nothing is.
  // Fixed locations, not a PATH search: the installer runs as root.
  std::vector<std::string> systemctl = {"/usr/bin/systemctl", "/bin/systemctl"};
  // Reloads also where no systemd is running (sd_booted), for a stand-in.
  bool reload_always = false;
};

// Writes `text` as the unit `unit_name` (e.g. "TumelZelmoraC.service"), mode
// 0644, replacing an older one atomically; then reloads systemd's
// configuration (only when systemd is running) and enables the unit. Raises
// Exception with the system's error text; a unit that could not be enabled
// is removed again.
void InstallSystemdUnit(const SystemdUnitPlaces& places, const std::string& unit_name,
                        const std::string& text);
// The unit file of that name that a package installed (in one of the
// packaged folders), or empty text.
std::string PackagedSystemdUnit(const SystemdUnitPlaces& places, const std::string& unit_name);
// Disables the unit, removes its file and reloads. A missing unit file is an
// error (nothing to uninstall).
void UninstallSystemdUnit(const SystemdUnitPlaces& places, const std::string& unit_name);

// `path` written for an ExecStart= line: quoted when it holds blanks, quotes
// or backslashes, and with '%' doubled (systemd's specifier character).
std::string SystemdExecPath(const std::string& path);

}  // namespace zelmora
