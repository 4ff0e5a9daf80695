// ZelmoraC as the process tests run it: the shipped program's main with the
// places and limits of hosts/service/testing/test_options.h. Built for the
// tests alone (test-programs/ZelmoraC in the build tree), never installed.
#include "hosts/service/service_main.h"
#include "hosts/service/testing/test_options.h"

int main(int argc, char** argv) {
  return zelmora::ServiceMain(argc, argv, zelmora::testing::ServiceHostOptionsFromEnvironment());
}
