#include "tasks/file_commands.h"

#include <errno.h>
#include <fcntl.h>

#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/root_folder.h"
#include "platform/temp_file.h"
#include "platform/trash.h"
#include "snapshot/entry_time.h"
#include "tasks/command_context.h"
#include "tasks/file_times.h"
#include "tasks/project_root.h"
#include "tasks/target_path.h"

namespace zelmora {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

std::string ErrorText(int error_number) { return Utf8ToCp1250Lossy(SystemErrorText(error_number)); }

[[noreturn]] void CannotCreate(const std::string& path, int error_number) {
  throw Exception(Format("Cannot create file \"%s\". %s", {path, ErrorText(error_number)}));
}

[[noreturn]] void CannotDelete(const std::string& path) {
  throw Exception(Format("Brisanje '%s' nije moguće", {path}));
}

// A file command's parameter text: the relative path, and the time when one
// is given (converted before anything is fetched).
struct FileParams {
  std::string Relative;
  std::string Target;  // Windows-1250, for messages
  bool HasTime = false;
  TDateTime Time = 0;
};

FileParams ReadFileParams(const std::string& root, const std::string& params, bool with_time) {
  std::vector<std::string> items = SplitItems(params);
  if (items.empty()) throw Exception(Format("List index out of bounds (%d)", {0}));
  FileParams p;
  p.Relative = items[0];
  p.Target = ConfinedTarget(root, p.Relative);
  if (with_time && items.size() >= 2) {
    p.HasTime = true;
    p.Time = TextToDateTime(items[1]);
  }
  return p;
}

// The path item of a file command's parameter text (the text itself when
// it has none), for showing only.
std::string PathItem(const std::string& params) {
  std::vector<std::string> items = SplitItems(params);
  return items.empty() ? params : items[0];
}

// The file's time as the MS-DOS format keeps it: even seconds, years 1980 to
// 2107. False for a time outside those years: the file keeps its own.
bool DosFileTime(TDateTime value, TDateTime& result) {
  DateTimeParts p = DecodeDateTime(value);
  if (p.Year < 1980 || p.Year > 2107) return false;
  p.Second &= ~1;
  p.Millisecond = 0;
  result = EncodeDateTime(p);
  return true;
}

// The fetch of a file from the remote source "Indy <project>".
std::string GetFileLine(const std::string& source, const std::string& relative) {
  return "GetFile " + source.substr(5) + " " + relative;
}

std::string RemoteFetchLine(const std::string& root, const std::string& source,
                            const std::string& params) {
  if (!TzeInsertFileCommand::IsRemoteSource(source)) return {};
  // The path and the time are read as Execute reads them, so that a task
  // failing on either puts no request on the wire.
  return GetFileLine(source, ReadFileParams(root, params, true).Relative);
}

// update_file fails as delete_file would, before anything is fetched, when
// the file is missing or cannot be deleted. The check is made below the
// root, as the write is; the target it reached is the one to write.
TReachedTarget ReachDeletable(const TzeCommandContext& context, const std::string& root,
                              const std::string& params) {
  FileParams p = ReadFileParams(root, params, false);
  TReachedTarget target = ReachTarget(context.Root, root, p.Relative);
  int folder = target.Folder.Get();
  if (folder < 0 || !IsNonDirectoryEntryAt(folder, target.Name) || !FolderWritable(folder))
    CannotDelete(p.Target);
  return target;
}

// Where fetched content goes. The first failed write (a full disk) ends the
// fetch at once: the rest of the content is not read, so the connection is
// left in the middle of a reply and the run, which fails with the error,
// closes it; the temporary file goes as the fetch unwinds.
class TemporaryFileStream : public TzeOutputStream {
 public:
  TemporaryFileStream(TemporaryFile& file, const std::string& target)
      : file_(file), target_(target) {}
  void Write(const char* data, size_t size) override {
    file_.Write(data, size);
    if (int error = file_.Error()) CannotCreate(target_, error);
  }

 private:
  TemporaryFile& file_;
  const std::string& target_;  // Windows-1250, for the message
};

// Fetches the content into a temporary file in the target's folder and
// renames it over the target, so the target is the old file or the whole
// new one; then arranges its time. Peak memory does not depend on the
// file's size.
void WriteFile(TFileTimeBatch& times, const std::string& source, const FileParams& p,
               const TReachedTarget& target) {
  if (target.Folder.Get() < 0) CannotCreate(p.Target, target.Error);
  TemporaryFile temporary(target.Folder.Get());
  if (!temporary.Ok()) CannotCreate(p.Target, temporary.Error());
  TemporaryFileStream stream(temporary, p.Target);
  TzeInsertFileCommand::FetchContent(source, p.Relative, stream);
  if (int error = temporary.Commit(target.Name)) CannotCreate(p.Target, error);
  TDateTime modified;
  if (p.HasTime && DosFileTime(p.Time, modified))
    times.SetTimeWhenDurable(target.Root, target.Relative, modified);
  else
    times.ForgetTime(*target.Root, target.Relative);
}

// Why a folder went for good rather than to a trash, for the event log.
std::string NotTrashedMessage(const std::string& target, const TrashOutcome& outcome) {
  const std::string trash = Utf8ToCp1250Lossy(outcome.TopTrash);
  std::string why;
  switch (outcome.RemovedBecause) {
    case TrashFallback::TopTrashNotOwn:
      why = Format("'%s' nije mapa ovog korisnika s pravima 0700", {trash});
      break;
    case TrashFallback::TopTrashNotMade:
      why = Format("'%s' nije moguće napraviti (%s)", {trash, ErrorText(outcome.Error)});
      break;
    case TrashFallback::NoTrashOnFileSystem:
    case TrashFallback::None:
      why = "datotečni sustav nema smeće";
      break;
  }
  return Format("'%s' trajno je obrisano umjesto premještanja u smeće: %s", {target, why});
}

const TzeInserDirCommand insert_dir_command;
const TzeDeleteDirCommand delete_dir_command;
const TzeInsertFileCommand insert_file_command;
const TzeDeleteFileCommand delete_file_command;
const TzeUpdateFileCommand update_file_command;

}  // namespace

void TzeFileCommand::Execute(const std::string& RootPath, const std::string& Source,
                             const std::string& Params) const {
  // The batch commits as this returns, also by an error.
  TFileTimeBatch times;
  Execute(TzeCommandContext{OpenProjectRoot(RootPath), times}, RootPath, Source, Params);
}

void TzeInserDirCommand::Execute(const TzeCommandContext& context, const std::string& RootPath,
                                 const std::string&, const std::string& Params) const {
  // Any failure (it exists, the parent is missing) leaves things as they are.
  TReachedTarget target = ReachTarget(context.Root, RootPath, Params);
  if (target.Folder.Get() >= 0) MakeDirectoryAt(target.Folder.Get(), target.Name);
}

void TzeDeleteDirCommand::Execute(const TzeCommandContext& context, const std::string& RootPath,
                                  const std::string&, const std::string& Params) const {
  // A folder left in place while the server's copy has none would leave the
  // mirror diverged under a run that reports it current: that fails.
  TReachedTarget target = ReachTarget(context.Root, RootPath, Params);
  if (target.Folder.Get() < 0) return;
  const TrashOutcome outcome = TrashOrRemove(target.Folder.Get(), target.Name);
  if (!outcome.Gone) {
    throw Exception(Format("Brisanje '%s' nije moguće (%s)",
                           {ConfinedTarget(RootPath, Params), Utf8ToCp1250Lossy(outcome.Cause)}));
  }
  if (outcome.RemovedBecause != TrashFallback::None)
    context.Report(NotTrashedMessage(ConfinedTarget(RootPath, Params), outcome));
}

void TzeInsertFileCommand::Execute(const TzeCommandContext& context, const std::string& RootPath,
                                   const std::string& Source, const std::string& Params) const {
  FileParams p = ReadFileParams(RootPath, Params, true);
  WriteFile(context.Times, Source, p, ReachTarget(context.Root, RootPath, p.Relative));
}

std::string TzeInsertFileCommand::FetchLine(const TzeCommandContext&, const std::string& RootPath,
                                            const std::string& Source,
                                            const std::string& Params) const {
  return RemoteFetchLine(RootPath, Source, Params);
}

bool TzeInsertFileCommand::IsRemoteSource(std::string_view Source) {
  return StartsWithText(Source, "Indy ");
}

void TzeInsertFileCommand::FetchContent(const std::string& Source, const std::string& RelativePath,
                                        TzeOutputStream& destination) {
  if (IsRemoteSource(Source)) {
    TzeTCPClient* client = ActiveTCPClient.load();
    if (!client) throw Exception("Nema veze sa sinkronizacijskim serverom.");
    client->SendCommand(GetFileLine(Source, RelativePath), 203);
    ReceiveStream(*client, destination);
    return;
  }
  // A local source is read below its own folder, as targets are written.
  std::string path = JoinRelative(Source, RelativePath);
  RootFolder folder(Cp1250ToUtf8(Source));
  UniqueFd file = folder.Open(PathBelowRoot(RelativePath), O_RDONLY);
  if (file.Get() < 0) {
    int error = errno;
    if (LeavesRoot(error)) throw Exception(Format("Nedozvoljena putanja '%s'", {RelativePath}));
    throw Exception(Format("Cannot open file \"%s\". %s", {path, ErrorText(error)}));
  }
  int fd = file.Get();
  std::string buffer(kReadChunk, '\0');
  for (;;) {
    ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      int error = errno;
      throw Exception(Format("Cannot open file \"%s\". %s", {path, ErrorText(error)}));
    }
    destination.Write(buffer.data(), static_cast<size_t>(n));
  }
}

void TzeDeleteFileCommand::Execute(const TzeCommandContext& context, const std::string& RootPath,
                                   const std::string&, const std::string& Params) const {
  FileParams p = ReadFileParams(RootPath, Params, false);
  TReachedTarget target = ReachTarget(context.Root, RootPath, p.Relative);
  if (target.Folder.Get() < 0 || RemoveFileAt(target.Folder.Get(), target.Name) != 0)
    CannotDelete(p.Target);
  context.Times.ForgetTime(*target.Root, target.Relative);
}

void TzeUpdateFileCommand::Execute(const TzeCommandContext& context, const std::string& RootPath,
                                   const std::string& Source, const std::string& Params) const {
  // The new content replaces the old file in one rename, so a failed fetch
  // leaves the old file in place.
  TReachedTarget target = ReachDeletable(context, RootPath, Params);
  WriteFile(context.Times, Source, ReadFileParams(RootPath, Params, true), target);
}

std::string TzeUpdateFileCommand::FetchLine(const TzeCommandContext& context,
                                            const std::string& RootPath, const std::string& Source,
                                            const std::string& Params) const {
  if (!TzeInsertFileCommand::IsRemoteSource(Source)) return {};
  ReachDeletable(context, RootPath, Params);
  return RemoteFetchLine(RootPath, Source, Params);
}

std::optional<std::string> TzeInserDirCommand::RemovalTarget(const std::string&,
                                                             const std::string&) const {
  return std::string();
}

std::optional<std::string> TzeDeleteDirCommand::RemovalTarget(const std::string& RootPath,
                                                              const std::string& Params) const {
  ConfinedTarget(RootPath, Params);
  return PathBelowRoot(Params);
}

std::optional<std::string> TzeInsertFileCommand::RemovalTarget(const std::string&,
                                                               const std::string&) const {
  return std::string();  // a file replaced is there all the time
}

std::optional<std::string> TzeDeleteFileCommand::RemovalTarget(const std::string& RootPath,
                                                               const std::string& Params) const {
  return PathBelowRoot(ReadFileParams(RootPath, Params, false).Relative);
}

std::optional<std::string> TzeUpdateFileCommand::RemovalTarget(const std::string&,
                                                               const std::string&) const {
  return std::string();
}

std::string TzeUpdateFileCommand::CheckedTarget(const std::string& RootPath,
                                                const std::string& Params) const {
  return PathBelowRoot(ReadFileParams(RootPath, Params, false).Relative);
}

std::string TzeInsertFileCommand::ShownPath(const std::string& Params) const {
  return PathItem(Params);
}

std::string TzeDeleteFileCommand::ShownPath(const std::string& Params) const {
  return PathItem(Params);
}

std::string TzeUpdateFileCommand::ShownPath(const std::string& Params) const {
  return PathItem(Params);
}

void RegisterFileCommands() {
  RegisterCommand("insert_dir", insert_dir_command);
  RegisterCommand("delete_dir", delete_dir_command);
  RegisterCommand("insert_file", insert_file_command);
  RegisterCommand("delete_file", delete_file_command);
  RegisterCommand("update_file", update_file_command);
}

}  // namespace zelmora
