#include "core/admin/project_folder.h"

#include <cerrno>

#include "core/admin/nt_acl.h"
#include "core/project_root.h"
#include "eventlog/event_log.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {
constexpr char kAccount[] = "Authenticated Users";
constexpr uint32_t kModifyWithoutSynchronize = 0x301BF;
}  // namespace

std::string TrimErrorText(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '.' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

void CreateProjectFolder(TtuEventLog& log, const std::string& path) {
  log.Add(Format("Kreiranje direktorija %s", {path}));
  // The grant goes only onto a folder made right here, through the descriptor
  // of what was made: never onto something that was there before (a file, a
  // folder of someone else's, what a link points to). A folder that was not
  // made is reported as a failed grant with the creation's error.
  UniqueFd folder;
  int error = MakeAndOpenDirectory(Cp1250ToUtf8(path), folder);
  if (error != 0) {
    // Nothing was made: nothing to grant.
  } else if (!MayBeProjectRoot(PathOfDescriptor(folder.Get()))) {
    // The path was checked before, but a link swapped into it since then
    // may have put the new folder somewhere no root may be.
    error = EACCES;
  } else {
    TNT_FileACL acl;
    acl.ObjectHandle = folder.Get();
    if (!acl.GrantAccess("", kAccount, kModifyWithoutSynchronize,
                         SUB_CONTAINERS_AND_OBJECTS_INHERIT)) {
      error = LastACLError();
    }
  }
  if (error == 0) {
    log.Add(Format("Dozvola pristupa %s na %s", {kAccount, path}));
  } else {
    log.Add(
        Format("Nije uspjela dozvola pristupa %s na %s, greška %d %s"_cp1250,
               {kAccount, path, error, Utf8ToCp1250Lossy(TrimErrorText(SystemErrorText(error)))}));
  }
}

}  // namespace zelmora
