/*
 * Makes the folder of a project and grants a fixed group access to it, writing each step to the
 * event log. CreateProjectFolder returns nothing, so the log lines are where the outcome shows.
 */
#include "web/project_folder.h"

#include "eventlog/event_log.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/make_directory.h"
#include "platform/paths.h"
#include "web/nt_acl.h"

namespace zelmora {

namespace {
constexpr char kAccount[] = "Authenticated Users";
constexpr uint32_t kModifyWithoutSynchronize = 0x301BF;
}  // namespace

std::string TrimErrorText(std::string text) {
  // Trims one character per pass, so a mixed tail goes in whatever order it comes; text of nothing
  // else ends empty.
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.' ||
          text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

void CreateProjectFolder(TtuEventLog& log, const std::string& path) {
  log.Add(Format("Kreiranje direktorija %s", {path}));
  // Whether this succeeds shows in the grant that follows.
  MakeDirectory(Cp1250ToUtf8(path));
  // The object name stays in Windows-1250, unlike the UTF-8 path given to MakeDirectory.
  TNT_FileACL acl;
  acl.ObjectName = path;
  if (acl.GrantAccess("", kAccount, kModifyWithoutSynchronize,
                      SUB_CONTAINERS_AND_OBJECTS_INHERIT)) {
    log.Add(Format("Dozvola pristupa %s na %s", {kAccount, path}));
  } else {
    // Fetched once, so the number and the text in the message describe the same error.
    int error = LastACLError();
    log.Add(Format("Nije uspjela dozvola pristupa %s na %s, greška %d %s",
                   {kAccount, path, error, Utf8ToCp1250Lossy(TrimErrorText(SystemErrorText(error)))}));
  }
}

}  // namespace zelmora
