// The settings action over real loopback HTTP with roots the client must not
// mirror into: the system's folders, shared data folders, home folders,
// links to any of them; and existing folders, taken over as they are. A
// refused form changes, saves and creates nothing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "core/project_root.h"
#include "core/testing/web_module_fixture.h"
#include "platform/exception.h"
#include "testsupport/raw_http_client.h"
#include "web/html_escape.h"

namespace zelmora {
namespace {

using testing::ParseAnswer;
using testing::RawExchange;

// A folder's access lists (access and default) as stored, "none" for each
// it does not have.
std::string AccessListText(const std::string& path) {
  std::string all;
  for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
    char buffer[4096];
    const ssize_t n = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
    all += std::string(name) + "=" + (n < 0 ? std::string("none") : std::string(buffer, n)) + ";";
  }
  return all;
}

// Checks that a refused root leaves no trace. Post sends the settings form over a raw socket to
// the fixture's server and parses the answer. ExpectRefused wraps it: it takes the saved file and
// the log count first, posts, then compares the answer, the settings, the file and the newest log
// entry with that snapshot. Because it expects the fixture's starting settings, it has to run
// before a post that succeeds in the same test. The last test skips HTTP and puts a table of paths
// to the two rule functions directly.
class ProjectRootHttpTest : public testing::WebModuleTest {
 protected:
  void SetUp() override {
    WebModuleTest::SetUp();
    StartListening();
  }
  // The body goes out exactly as given, so a value holding '&', '+' or '%' would have to be
  // encoded by the caller. Host names the real port, and with neither Origin nor Referer the
  // request counts as one from a script, not as a cross-site post.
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
    // Taken before the post, since the comparisons below are against the state of this moment, not
    // against fixed contents.
    const std::string saved = testing::ReadFileBytes(folders_.ConfigBesideProgram());
    const int32_t entries = module_->EventLog->Count();
    // Server and port are valid new values on purpose: if the fields were applied one by one
    // before the root is checked, they would show up in the settings below.
    auto answer = Post("server=novi&port=2000&rootpath=" + root + "&akcija=Postavi");
    EXPECT_EQ(answer.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(answer.Body.find("Akcija Postavi <strong>nije</strong>"), std::string::npos);
    // The page holds the message escaped while the log keeps it raw, hence the two forms compared
    // here and at the end.
    EXPECT_NE(answer.Body.find("Poruka: " + HtmlEscape(message)), std::string::npos);
    EXPECT_EQ(module_->Settings().Projects.at(0).Path, project_.Path());
    EXPECT_EQ(module_->Settings().Server, "sync.local");
    EXPECT_EQ(module_->Settings().Port, 1974);
    EXPECT_EQ(testing::ReadFileBytes(folders_.ConfigBesideProgram()), saved);
    // "Dodjela novih postavki", then the refusal; no folder made.
    EXPECT_EQ(module_->EventLog->Count(), entries + 2);
    EXPECT_EQ(module_->EventLog->Items(0).Text, message);
  }
};

TEST_F(ProjectRootHttpTest, ForbiddenRootsAreRefused) {
  testing::TempFolder links;
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so does not
  // compile in a lambda that returns a path.
  auto link = [&](const std::string& name, const std::string& to) {
    std::string path = links / name;
    EXPECT_EQ(::symlink(to.c_str(), path.c_str()), 0);
    return path;
  };
  // Paths must be judged by where they really lead. For "na-etc/../etc", cutting ".." out of the
  // text would leave a harmless folder beside the link, but following the link gives /etc, then /,
  // then /etc again. Steps above the root stay at the root, so "/nema/../../usr/p" is /usr/p.
  // "na-novu" leads to something that does not exist yet and is still judged by its target. /opt,
  // /srv, /mnt and the like are refused as themselves, not for what lies inside.
  std::vector<std::string> roots = {"relativni/put",
                                    "/",
                                    "//",
                                    "/etc",
                                    "/etc/",
                                    "//etc//",
                                    "/etc/zelmora",
                                    "/boot",
                                    "/dev/shm/p",
                                    "/proc/self",
                                    "/run/p",
                                    "/sys",
                                    "/usr",
                                    "/usr/local/projekt",
                                    "/bin/p",
                                    "/sbin",
                                    "/lib/p",
                                    "/lib32",
                                    "/lib64/p",
                                    "/libx32",
                                    "/var",
                                    "/var/",
                                    "/home",
                                    "/opt",
                                    "/opt/.",
                                    "/srv",
                                    "/mnt",
                                    "/media",
                                    "/tmp",
                                    "/root",
                                    "/tmp/../etc",
                                    "/opt/tumel/../../etc/p",
                                    "/nema/../../usr/p",
                                    "/root/.ssh",
                                    "/root/p",
                                    "/home/x/.ssh",
                                    "/var/spool/cron/crontabs",
                                    "/var/lib/p",
                                    "/var/log/p",
                                    "/var/cache/p",
                                    "/var/mail/p",
                                    "/var/backups/p",
                                    "/opt/.config/p",
                                    link("na-root-ssh", "/root/.ssh"),
                                    link("na-skriveno", "/opt/.gnupg"),
                                    link("na-etc", "/etc"),
                                    link("na-var", "/var"),
                                    link("na-korijen", "/"),
                                    link("na-tmp", "../../../../../../../../../tmp"),
                                    link("na-novu", "/etc/nova-mapa-zelmora"),
                                    links / "na-etc/../etc",
                                    links / "na-etc/nova"};
  // Home folders come from the account database, wherever they lie. Each pw_dir is copied into the
  // vector before the next lookup, which may reuse the same static buffer. A system without
  // "nobody" just has one case fewer.
  if (const passwd* nobody = ::getpwnam("nobody")) roots.push_back(nobody->pw_dir);
  roots.push_back(::getpwuid(::getuid())->pw_dir);
  for (const std::string& root : roots) {
    // The message quotes the root as typed, so "//etc//" is reported with its slashes and a link
    // by its own name.
    ExpectRefused(root, "Nedozvoljena putanja '" + root + "'");
  }
  // These are the places "na-novu" and "na-etc/nova" lead to; a folder made through either link
  // would appear here and not under the temporary folder.
  EXPECT_FALSE(std::filesystem::exists("/etc/nova-mapa-zelmora"));
  EXPECT_FALSE(std::filesystem::exists("/etc/nova"));
}

// The administrator's choice of an existing folder, empty or not, is taken
// over as it is: nothing made, no rights changed, nothing logged of either.
// The path is kept as written, a link as the link: it is resolved by each
// run, never by the form.
TEST_F(ProjectRootHttpTest, AnExistingFolderEmptyOrNotIsTakenOverAsItIs) {
  testing::TempFolder with_data;
  testing::WriteFileBytes(with_data / "podaci.txt", "x");
  ASSERT_EQ(::chmod(with_data.Path().c_str(), 0750), 0);
  testing::TempFolder empty;
  ASSERT_EQ(::chmod(empty.Path().c_str(), 0700), 0);
  testing::WriteFileBytes(project_ / "moje.txt", "x");
  testing::TempFolder links;
  const std::string to_data = links / "na-podatke";
  ASSERT_EQ(::symlink(with_data.Path().c_str(), to_data.c_str()), 0);

  for (const std::string& root : {with_data.Path(), to_data, empty.Path(), project_.Path()}) {
    SCOPED_TRACE(root);
    struct stat before {};
    ASSERT_EQ(::stat(root.c_str(), &before), 0);
    const std::string acl_before = AccessListText(root);
    auto answer = Post("rootpath=" + root + "&akcija=Postavi");
    EXPECT_EQ(answer.StatusLine, "HTTP/1.1 302 Moved Temporarily");
    EXPECT_EQ(module_->Settings().Projects.at(0).Path, root);
    struct stat after {};
    ASSERT_EQ(::stat(root.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(AccessListText(root), acl_before);
    EXPECT_NE(testing::ReadFileBytes(folders_.ConfigBesideProgram()).find("<path>" + root + "<"),
              std::string::npos);
    for (int i = 0; i < module_->EventLog->Count(); ++i) {
      EXPECT_FALSE(module_->EventLog->Items(i).Text.starts_with("Kreiranje direktorija"));
      EXPECT_FALSE(module_->EventLog->Items(i).Text.starts_with("Dozvola pristupa"));
    }
  }
  EXPECT_TRUE(std::filesystem::exists(with_data / "podaci.txt"));
}

// The rules by themselves, without making anything: the form's check
// (CheckProjectRoot) and the one for a folder just made or opened
// (MayBeProjectRoot) give the same answer. Folders inside the shared ones
// and names that only begin like a forbidden folder stay allowed.
TEST(ProjectRootTest, RefusedAndAllowedRoots) {
  testing::TempFolder links;
  // The link has a visible name and the folder behind it a hidden one, so refusing the link proves
  // that the target's name is looked at.
  const std::string hidden = links / ".skriveno";
  ASSERT_EQ(::mkdir(hidden.c_str(), 0755), 0);
  const std::string to_hidden = links / "vidljivo";
  ASSERT_EQ(::symlink(hidden.c_str(), to_hidden.c_str()), 0);
  // A part of the path counts as hidden when it begins with a dot, which is why "/opt/p.d/x."
  // passes. A lone "." is just skipped: "/opt/./.x" is refused for its ".x". The allowed "obicno"
  // shows that the temporary folder itself is no obstacle, so the refusal of ".skriveno/p" beside
  // it comes from the dot.
  const struct {
    std::string root;
    bool allowed;
  } cases[] = {
      {"/opt/tumel", true},
      {"/opt/tumel/", true},
      {"/home/ana/projekt", true},
      {"/home/ana/Projekti", true},
      {"/srv/projekti", true},
      {"/mnt/disk/p", true},
      {"/media/usb/p", true},
      {"/tmp/zelmora-p", true},
      {"/etcetera", true},
      {"/usr2/p", true},
      {"/rootx", true},
      {"/opt/x/../tumel", true},
      {"/var/www/p", true},
      {"/var/libx/p", true},
      {"/opt/p.d/x.", true},
      {links / "obicno", true},
      {"/root", false},
      {"/root/p", false},
      {"/root/.ssh", false},
      {"/var/lib", false},
      {"/var/lib/zelmora/p", false},
      {"/var/spool/cron/crontabs", false},
      {"/var/log/p", false},
      {"/var/cache/p", false},
      {"/var/mail/p", false},
      {"/var/backups/p", false},
      {"/home/x/.ssh", false},
      {"/home/x/.config/p", false},
      {"/opt/.gnupg", false},
      {"/opt/tumel/.git/x", false},
      {"/opt/./.x", false},
      {hidden + "/p", false},
      {to_hidden, false},  // a link that leads into a hidden folder
      {"/opt/x/../../root/p", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(MayBeProjectRoot(c.root), c.allowed);
    if (c.allowed) {
      EXPECT_NO_THROW(CheckProjectRoot(c.root));
    } else {
      // Caught by hand and not with EXPECT_THROW, because the text has to match too. ADD_FAILURE
      // marks the way out on which nothing was thrown.
      try {
        CheckProjectRoot(c.root);
        ADD_FAILURE() << "allowed";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Nedozvoljena putanja '" + c.root + "'");
      }
    }
  }
}

}  // namespace
}  // namespace zelmora
