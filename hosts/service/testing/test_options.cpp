#include "hosts/service/testing/test_options.h"

#include <cstdlib>
#include <optional>

#include "platform/integer_text.h"

namespace zelmora::testing {

SystemdUnitPlaces SystemdUnitPlacesFromEnvironment() {
  SystemdUnitPlaces places;
  if (const char* folder = std::getenv("ZELMORA_TEST_UNIT_DIR"); folder && *folder) {
    places.unit_folder = folder;
    // A test with a unit folder of its own names the packaged one too, or
    // has none: a package installed on the machine never decides its outcome.
    places.packaged_folders = {};
    places.systemctl = {};
  }
  if (const char* stand_in = std::getenv("ZELMORA_TEST_SYSTEMCTL")) {
    places.reload_always = true;
    if (*stand_in) places.systemctl = {stand_in};
  }
  if (const char* folder = std::getenv("ZELMORA_TEST_VENDOR_UNIT_DIR")) {
    places.packaged_folders = {folder};
  }
  return places;
}

ServiceHostOptions ServiceHostOptionsFromEnvironment() {
  ServiceHostOptions options;
  options.units = SystemdUnitPlacesFromEnvironment();
  if (const char* text = std::getenv("ZELMORA_TEST_STOP_DEADLINE_MS")) {
    if (std::optional<int32_t> ms = TryStrToInt(text); ms && *ms > 0) {
      options.stop_grace.network = std::chrono::milliseconds(*ms);
    }
  }
  return options;
}

}  // namespace zelmora::testing
