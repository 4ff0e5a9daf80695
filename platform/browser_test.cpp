// Launching the browser: one argument, no shell, no inherited descriptors.
#include "platform/browser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(path) ? ReadFileBytes(path) : "";
}

TEST(BrowserTest, AddressIsOneArgumentAndNoDescriptorIsInherited) {
  TempFolder folder;
  const std::string out = folder / "out";
  // Records its arguments and whether descriptor 3 and up are open.
  WriteFileBytes(
      folder / "xdg-open",
      "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$@\"; ls /proc/$$/fd | sort -n | tr '\\n' ' '; }"
      " > '" +
          out + ".part'\nmv '" + out + ".part' '" + out + "'\n");
  ::chmod((folder / "xdg-open").c_str(), 0755);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (folder.Path() + ":" + old_path).c_str(), 1);
  // A descriptor without close-on-exec, as a library might leave one.
  // Numbered high, away from the descriptors the shell takes for itself.
  int opened = ::open("/dev/null", O_RDONLY);
  int leaked = ::fcntl(opened, F_DUPFD, 200);
  ::close(opened);

  const std::string address = "http://localhost:1976/index.html?a=1;touch \"$HOME/x\" & b";
  EXPECT_TRUE(OpenInBrowser(address));
  std::string recorded = WaitForFile(out);

  ::setenv("PATH", old_path.c_str(), 1);
  ::close(leaked);
  // The shell running the script opens its own descriptor for the script
  // file, and the redirection one; nothing of ours is among them.
  EXPECT_EQ(recorded.substr(0, recorded.find(address) + address.size() + 1),
            "1\n" + address + "\n");
  EXPECT_EQ(recorded.find(" " + std::to_string(leaked) + " "), std::string::npos) << recorded;
}

TEST(BrowserTest, MissingLauncherIsReportedNotRaised) {
  EXPECT_FALSE(SpawnDetached("zelmora-no-such-program", {"x"}));
}

}  // namespace
}  // namespace zelmora
