// ZelmoraC9x: the client as a desktop program whose only visible part is an
// icon in the notification area, for machines where the daemon is not used.
//
// The shipped program: the Quit's own grace, nothing taken from the
// environment for tests.
#include "hosts/tray/tray_main.h"

int main(int argc, char** argv) { return zelmora::TrayMain(argc, argv, {}); }
