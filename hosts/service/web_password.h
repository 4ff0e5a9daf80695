// /PASSWORD NAME and /NOPASSWORD NAME: set a user's password for the web
// administration (asked twice at the terminal, not shown) or remove the
// user, in the file "webusers" beside the configuration file (a desktop
// user's own, for the desktop program run by that user). While that file
// lists a user, the pages need a login. Main thread.
#pragma once

#include <string>

#include "hosts/service/service_switches.h"

namespace zelmora {

// Carries out /PASSWORD or /NOPASSWORD on `users_file`, making its missing
// folders first when `make_folder` is set; tells the person the result and
// returns the exit status (0 on success).
int RunWebPasswordSwitch(const ServiceSwitches& switches, const std::string& users_file,
                         bool make_folder = false);

}  // namespace zelmora
