// /PASSWORD NAME and /NOPASSWORD NAME: set a user's password for the web
// administration (asked twice at the terminal, not shown) or remove the
// user, in the file "webusers" beside the configuration file. While that
// file lists a user, the pages need a login. Main thread.
#pragma once

#include <string>

#include "hosts/service/service_switches.h"

namespace zelmora {

// Carries out /PASSWORD or /NOPASSWORD on `users_file`; tells the person the
// result and returns the exit status (0 on success).
int RunWebPasswordSwitch(const ServiceSwitches& switches, const std::string& users_file);

}  // namespace zelmora
