// Registration of a systemd service unit, the Linux form of installing and
// removing a service: the unit file in /etc/systemd/system, then
// `systemctl daemon-reload` and `systemctl enable` / `disable` where systemctl
// exists. Called on the main thread of an installing program.
//
// Tests redirect the unit folder with the environment variable
// ZELMORA_TEST_UNIT_DIR; systemctl is then run only when
// ZELMORA_TEST_SYSTEMCTL names a stand-in for it, and packaged units are
// looked for only where ZELMORA_TEST_VENDOR_UNIT_DIR says (nowhere without
// it), so that a test can never change the machine's real systemd
// configuration nor depend on what is installed there.
#pragma once

#include <string>

namespace zelmora {

// The folder the unit files go to (no trailing '/').
std::string SystemdUnitFolder();
// Writes `text` as the unit `unit_name` (e.g. "TumelZelmoraC.service"), mode
// 0644, replacing an older one atomically; then reloads systemd's
// configuration (only when systemd is running) and enables the unit. Raises
// Exception with the system's error text; a unit that could not be enabled
// is removed again.
void InstallSystemdUnit(const std::string& unit_name, const std::string& text);
// The unit file of that name that a package installed (in
// /usr/lib/systemd/system or /lib/systemd/system), or empty text. Tests name
// the folder to look in with ZELMORA_TEST_VENDOR_UNIT_DIR; under
// ZELMORA_TEST_UNIT_DIR without it there is none.
std::string PackagedSystemdUnit(const std::string& unit_name);
// Disables the unit, removes its file and reloads. A missing unit file is an
// error (nothing to uninstall).
void UninstallSystemdUnit(const std::string& unit_name);

// `path` written for an ExecStart= line: quoted when it holds blanks, quotes
// or backslashes, and with '%' doubled (systemd's specifier character).
std::string SystemdExecPath(const std::string& path);

}  // namespace zelmora
