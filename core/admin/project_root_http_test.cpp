// The settings action over real loopback HTTP with roots the client must not
// mirror into: the system's folders, shared data folders, home folders,
// links to any of them, and existing folders with other data in them. A
// refused form changes, saves and creates nothing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "core/admin/web_module_fixture_test.h"
#include "core/project_root.h"
#include "platform/exception.h"
#include "web/html_escape.h"
#include "web/raw_http_test_util.h"

namespace zelmora {
namespace {

using testing::ParseAnswer;
using testing::RawExchange;

class ProjectRootHttpTest : public testing::WebModuleTest {
 protected:
  void SetUp() override {
    WebModuleTest::SetUp();
    StartListening();
  }
  testing::ParsedAnswer Post(const std::string& body) {
    return ParseAnswer(RawExchange(
        port_, "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                   "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  // Posts the root with other changes; expects the failed-action page with
  // `message` and no change at all.
  void ExpectRefused(const std::string& root, const std::string& message) {
    SCOPED_TRACE(root);
    const std::string saved = testing::ReadFileBytes(folders_.ConfigBesideProgram());
    const int32_t entries = module_->EventLog->Count();
    auto answer = Post("server=novi&port=2000&rootpath=" + root + "&akcija=Postavi");
    EXPECT_EQ(answer.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(answer.Body.find("Akcija Postavi <strong>nije</strong>"), std::string::npos);
    EXPECT_NE(answer.Body.find("Poruka: " + HtmlEscape(message)), std::string::npos);
    EXPECT_EQ(module_->Projects->Items(0).Path, project_.Path());
    EXPECT_EQ(module_->zeTCPClient->Host(), "sync.local");
    EXPECT_EQ(module_->zeTCPClient->Port(), 1974);
    EXPECT_EQ(testing::ReadFileBytes(folders_.ConfigBesideProgram()), saved);
    // "Dodjela novih postavki", then the refusal; no folder made.
    EXPECT_EQ(module_->EventLog->Count(), entries + 2);
    EXPECT_EQ(module_->EventLog->Items(0).Text, message);
  }
};

TEST_F(ProjectRootHttpTest, ForbiddenRootsAreRefused) {
  testing::TempFolder links;
  auto link = [&](const std::string& name, const std::string& to) {
    std::string path = links / name;
    EXPECT_EQ(::symlink(to.c_str(), path.c_str()), 0);
    return path;
  };
  std::vector<std::string> roots = {
      "relativni/put", "/", "//", "/etc", "/etc/", "//etc//", "/etc/zelmora", "/boot", "/dev/shm/p",
      "/proc/self", "/run/p", "/sys", "/usr", "/usr/local/projekt", "/bin/p", "/sbin", "/lib/p",
      "/lib32", "/lib64/p", "/libx32", "/var", "/var/", "/home", "/opt", "/opt/.", "/srv", "/mnt",
      "/media", "/tmp", "/root", "/tmp/../etc", "/opt/tumel/../../etc/p", "/nema/../../usr/p",
      link("na-etc", "/etc"), link("na-var", "/var"), link("na-korijen", "/"),
      link("na-tmp", "../../../../../../../../../tmp"), link("na-novu", "/etc/nova-mapa-zelmora"),
      links / "na-etc/../etc", links / "na-etc/nova"};
  if (const passwd* nobody = ::getpwnam("nobody")) roots.push_back(nobody->pw_dir);
  roots.push_back(::getpwuid(::getuid())->pw_dir);
  for (const std::string& root : roots) {
    ExpectRefused(root, "Nedozvoljena putanja '" + root + "'");
  }
  EXPECT_FALSE(std::filesystem::exists("/etc/nova-mapa-zelmora"));
  EXPECT_FALSE(std::filesystem::exists("/etc/nova"));
}

TEST_F(ProjectRootHttpTest, AnExistingFolderWithDataIsRefusedUnlessItIsTheRootAlready) {
  testing::TempFolder other;
  testing::WriteFileBytes(other / "podaci.txt", "x");
  ExpectRefused(other.Path(), "Mapa '" + other.Path() + "' već postoji i nije prazna");

  // The current root, by its path or through a link, with data in it.
  testing::WriteFileBytes(project_ / "moje.txt", "x");
  testing::TempFolder links;
  std::string to_root = links / "korijen";
  ASSERT_EQ(::symlink(project_.Path().c_str(), to_root.c_str()), 0);
  testing::TempFolder empty;
  for (const std::string& root : {project_.Path(), to_root, empty.Path()}) {
    SCOPED_TRACE(root);
    auto answer = Post("rootpath=" + root + "&akcija=Postavi");
    EXPECT_EQ(answer.StatusLine, "HTTP/1.1 302 Moved Temporarily");
    EXPECT_EQ(module_->Projects->Items(0).Path, root);
  }
}

// What stays allowed, without making anything: folders inside the shared
// ones, and names that only begin like a forbidden folder.
TEST(ProjectRootTest, FoldersInsideSharedFoldersAreAllowed) {
  for (const char* root : {"/opt/tumel", "/opt/tumel/", "/var/lib/zelmora/p", "/home/ana/projekt",
                           "/srv/projekti", "/mnt/disk/p", "/media/usb/p", "/tmp/zelmora-p",
                           "/etcetera", "/usr2/p", "/rootx", "/opt/x/../tumel"}) {
    SCOPED_TRACE(root);
    EXPECT_NO_THROW(CheckProjectRoot(root));
  }
}

}  // namespace
}  // namespace zelmora
