// The daemon's identity towards systemd: the service name, and the unit
// file that /INSTALL writes and the package ships (both from one template,
// packaging/TumelZelmoraC.service.in). Any thread.
#pragma once

#include <string>

namespace zelmora {

inline constexpr const char* kServiceName = "TumelZelmoraC";
inline constexpr const char* kServiceUnitName = "TumelZelmoraC.service";

// The unit text with ExecStart= the given program path (UTF-8).
std::string ServiceUnitText(const std::string& program_path);

}  // namespace zelmora
