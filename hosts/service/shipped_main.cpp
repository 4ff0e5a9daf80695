// ZelmoraC: the client as a daemon run by systemd (in the foreground).
// Without switches it runs the client until SIGTERM, SIGINT or SIGPWR;
// SIGTSTP pauses, SIGCONT continues it and SIGHUP reloads its configuration.
// "--help" and "--version" only inform; "--check-config [FILE]" checks the
// configuration file; "--once" runs one synchronisation (one_shot_run.h). A
// configuration file that does not load ends the daemon before it reports
// ready, with status 78 (EX_CONFIG), which the unit does not restart.
// "/INSTALL" and "/UNINSTALL" (with "/SILENT") register or remove the systemd
// service TumelZelmoraC; "/PASSWORD NAME" and "/NOPASSWORD NAME" set or
// remove a web login: root's daemon's, or, run by another user, that user's
// desktop program's.
//
// The shipped program: the machine's systemd places and the stop's own
// limits, nothing taken from the environment.
#include "hosts/service/service_main.h"

int main(int argc, char** argv) { return zelmora::ServiceMain(argc, argv, {}); }
