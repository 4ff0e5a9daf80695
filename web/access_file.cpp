/*
 * Reads and replaces files only when the platform's checks of owner, permissions and path accept
 * them, and words a refusal as a Croatian sentence in Windows-1250. Reading reports its outcome in
 * the returned structure, while writing throws. Both take the verdict of a check and pass a
 * refusing one to Problem, which joins the path with a reason about either the file or its folder.
 */
#include "web/access_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/trusted_file.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {

// Pads to four octal digits, so the bits 0644 print as "0644". The buffer has room for any 32-bit
// value, which needs at most 11 octal digits.
std::string ModeText(uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Why the folder `folder` is not used, as the end of "Datoteka X se ne
// koristi jer ...".
std::string FolderReason(const TrustedFile& verdict, const std::string& folder) {
  // Paths are UTF-8 here but the messages are Windows-1250, so text from the system is converted
  // before it is formatted.
  const std::string shown = Utf8ToCp1250Lossy(folder);
  switch (verdict.State) {
    case TrustedFileState::NotRegular:
      return Format("%s nije mapa", {shown});
    case TrustedFileState::OtherOwner:
      return Format("mapa %s pripada korisniku %d, a ne rootu ni korisniku programa (%d)",
                    {shown, verdict.Owner, ProgramUser()});
    case TrustedFileState::Writable:
      return Format("mapu %s mogu mijenjati i drugi korisnici (prava %s)",
                    {shown, ModeText(verdict.Mode)});
    case TrustedFileState::Unsafe: {
      const ChaseRefusal& refusal = verdict.Refusal;
      const std::string component = Utf8ToCp1250Lossy(refusal.Component);
      // Here the trouble is a link inside a folder others can write to, so only the folder's owner
      // is named; the other wording names the owners of both the component and the folder.
      if (refusal.Why == ChaseRefusal::Kind::WritableFolder) {
        return Format(
            "put do mape %s vodi kroz poveznicu '%s' u mapi koju mogu mijenjati i "
            "drugi korisnici (vlasnik %d)",
            {shown, component, static_cast<long long>(refusal.FolderOwner)});
      }
      return Format(
          "put do mape %s vodi kroz '%s' (vlasnik %d) u mapi drugog korisnika "
          "(vlasnik %d)",
          {shown, component, static_cast<long long>(refusal.ComponentOwner),
           static_cast<long long>(refusal.FolderOwner)});
    }
    case TrustedFileState::Unreadable:
      return Format("se mapa %s ne može otvoriti: %s"_cp1250,
                    {shown, Utf8ToCp1250Lossy(SystemErrorText(verdict.Error))});
    // Read and Missing do not get this far, because both callers of Problem deal with them first.
    // There is no default label, so a compiler that checks enum switches can point out a state
    // added later.
    case TrustedFileState::Read:
    case TrustedFileState::Missing:
    case TrustedFileState::Link:
    case TrustedFileState::TooLarge:
      break;
  }
  return std::string();
}

// Why the file is not used, as the end of "Datoteka X se ne koristi jer ...".
std::string Reason(const TrustedFile& file, const std::string& path, size_t limit) {
  // Must come before the switch: the same states then describe the folder, and Writable, for
  // example, needs the folder's wording.
  if (file.InFolder) return FolderReason(file, FolderOf(path));
  switch (file.State) {
    case TrustedFileState::Link:
      return "je poveznica";
    case TrustedFileState::NotRegular:
      return "nije obična datoteka"_cp1250;
    case TrustedFileState::OtherOwner:
      return Format("pripada korisniku %d, a ne rootu ni korisniku programa (%d)",
                    {file.Owner, ProgramUser()});
    case TrustedFileState::Writable:
      return Format("je mogu mijenjati i drugi korisnici (prava %s)", {ModeText(file.Mode)});
    case TrustedFileState::TooLarge:
      // Whole KiB, rounded down: a limit of 65536 is shown as 64.
      return Format("je veća od %d KiB"_cp1250, {static_cast<unsigned long>(limit / 1024)});
    case TrustedFileState::Unreadable:
      return "se ne može pročitati: "_cp1250 + Utf8ToCp1250Lossy(SystemErrorText(file.Error));
    case TrustedFileState::Read:
    case TrustedFileState::Missing:
    case TrustedFileState::Unsafe:
      break;
  }
  return std::string();
}

std::string Problem(const TrustedFile& file, const std::string& path, size_t limit) {
  return Format("Datoteka %s se ne koristi jer %s",
                {Utf8ToCp1250Lossy(path), Reason(file, path, limit)});
}

// The part after the last slash, "/a/b.txt" giving "b.txt"; a path without a slash is returned
// whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Exactly one outcome is reported: content with its mode, Missing, or Refused with a sentence to
// show. An absent file is not a refusal and leaves Problem unset.
TzeAccessFile ReadAccessFile(const std::string& path, size_t limit) {
  TrustedFile file = ReadTrustedFile(path, limit);
  TzeAccessFile result;
  if (file.State == TrustedFileState::Read) {
    result.Text = std::move(file.Bytes);
    result.Mode = file.Mode;
  } else if (file.State == TrustedFileState::Missing) {
    result.Missing = true;
  } else {
    result.Refused = true;
    result.Problem = Problem(file, path, limit);
  }
  return result;
}

// The folder is opened once, and the check of the old file and the replacement both work by name
// relative to that descriptor, so they act on the same folder even if the path is changed in
// between.
void WriteAccessFile(const std::string& path, std::string_view bytes, std::optional<uint32_t> mode,
                     bool make_folder) {
  UniqueFd folder;
  TrustedFile verdict = OpenTrustedFolder(FolderOf(path), make_folder, folder);
  // A missing folder is the write's failure, worded as the platform words it.
  if (verdict.State == TrustedFileState::Missing) {
    throw FileCreationError(path, ENOENT);
  }
  const std::string name = BaseName(path);
  // Runs only when the folder passed; otherwise the folder's own verdict stays in place and is
  // thrown below.
  if (verdict.State == TrustedFileState::Read) verdict = CheckReplaceableAt(folder.Get(), name);
  // Missing now means that the file does not exist yet, which is fine for a write, since a missing
  // folder has already thrown.
  if (verdict.State != TrustedFileState::Read && verdict.State != TrustedFileState::Missing) {
    // The limit of 0 matters only to the wording for TooLarge; no size limit is applied to a write
    // here.
    throw EUntrustedFile(Problem(verdict, path, 0));
  }
  ReplaceFileContentsAt(folder.Get(), name, path, bytes, mode);
}

}  // namespace zelmora
