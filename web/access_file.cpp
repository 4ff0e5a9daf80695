/*
 * Reads an access file and turns the outcome into what the pages need: the text, or a refusal with
 * a Croatian sentence that says why. A missing file is neither, and leaves the result at its
 * defaults.
 */
#include "web/access_file.h"

#include <cstdio>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/trusted_file.h"

namespace zelmora {

namespace {

// Why the file is not used, as the end of "Datoteka X se ne koristi jer ...".
std::string Reason(const TrustedFile& file) {
  switch (file.State) {
    case TrustedFileState::Link:
      return "je poveznica";
    case TrustedFileState::NotRegular:
      return "nije obična datoteka";
    case TrustedFileState::OtherOwner:
      return Format("pripada korisniku %d, a ne rootu ni korisniku programa (%d)",
                    {file.Owner, ProgramUser()});
    case TrustedFileState::Writable: {
      char mode[16];
      // Four octal digits, as chmod takes them: a file open to all for writing shows as 0666.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.Mode));
      return Format("je mogu mijenjati i drugi korisnici (prava %s)", {mode});
    }
    case TrustedFileState::TooLarge:
      return "je veća od 64 KiB";
    case TrustedFileState::Unreadable:
      return "se ne može pročitati: " + Utf8ToCp1250Lossy(SystemErrorText(file.Error));
    // These two states have no reason to give; ReadAccessFile doesn't ask for one.
    case TrustedFileState::Read:
    case TrustedFileState::Missing:
      break;
  }
  return std::string();
}

}  // namespace

TzeAccessFile ReadAccessFile(const std::string& path) {
  TrustedFile file = ReadTrustedFile(path, kAccessFileLimit);
  TzeAccessFile result;
  if (file.State == TrustedFileState::Read) {
    result.Text = std::move(file.Bytes);
  } else if (file.State != TrustedFileState::Missing) {
    result.Refused = true;
    // Path and system error text are converted from UTF-8, so the whole sentence is in
    // Windows-1250.
    result.Problem =
        Format("Datoteka %s se ne koristi jer %s", {Utf8ToCp1250Lossy(path), Reason(file)});
  }
  return result;
}

}  // namespace zelmora
