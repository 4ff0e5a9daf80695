#include "tasks/file_commands.h"

#include <errno.h>
#include <fcntl.h>

#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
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
#include "tasks/open_project_root.h"
#include "tasks/target_path.h"

namespace zelmora {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

std::string ErrorText(int error_number) { return Utf8ToCp1250Lossy(SystemErrorText(error_number)); }

[[noreturn]] void CannotCreate(const std::string& path, int error_number) {
  throw Exception(Format("Cannot create file \"%s\". %s", {path, ErrorText(error_number)}));
}

[[noreturn]] void CannotDelete(const std::string& path) {
  throw Exception(Format("Brisanje '%s' nije moguće"_cp1250, {path}));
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

// Gets the content: with the planned line over ActiveTCPClient, or, with
// none, from the local source.
void Fetch(const std::string& line, const std::string& source, const std::string& relative,
           TzeOutputStream& destination);

// What a file command that writes a file will do (its plan, and what its
// Execute needs of it), decided in one place for Plan and Execute alike.
struct WritePlan {
  TzeTaskPlan Task;
  FileParams Params;
};

// insert_file: the path and the time are read before anything is fetched,
// so that a task failing on either puts no request on the wire.
WritePlan PlanInsert(const std::string& root, const std::string& source,
                     const std::string& params) {
  WritePlan plan{{}, ReadFileParams(root, params, true)};
  if (TzeInsertFileCommand::IsRemoteSource(source))
    plan.Task.FetchLine = GetFileLine(source, plan.Params.Relative);
  plan.Task.Removes = std::string();  // a file replaced is there all the time
  return plan;
}

// update_file fails as delete_file would, before anything is fetched, when
// the file is missing or cannot be deleted. The check is made below the
// root, as the write is; the target it reached is the one to write.
struct UpdatePlan : WritePlan {
  TReachedTarget Target;
};

UpdatePlan PlanUpdate(const TzeCommandContext& context, const std::string& root,
                      const std::string& source, const std::string& params) {
  FileParams path = ReadFileParams(root, params, false);
  TReachedTarget target = ReachTarget(context.Root, root, path.Relative);
  int folder = target.Folder.Get();
  if (folder < 0 || !IsNonDirectoryEntryAt(folder, target.Name) || !FolderWritable(folder))
    CannotDelete(path.Target);
  UpdatePlan plan{PlanInsert(root, source, params), std::move(target)};
  plan.Task.Checked = plan.Target.Relative;
  return plan;
}

// The root itself: an empty relative path, or backslashes alone.
bool NamesRoot(const std::string& relative) {
  return relative.find_first_not_of('\\') == std::string::npos;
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
void WriteFile(TFileTimeBatch& times, const std::string& source, const WritePlan& plan,
               const TReachedTarget& target) {
  const FileParams& p = plan.Params;
  if (target.Folder.Get() < 0) CannotCreate(p.Target, target.Error);
  TemporaryFile temporary(target.Folder.Get());
  if (!temporary.Ok()) CannotCreate(p.Target, temporary.Error());
  TemporaryFileStream stream(temporary, p.Target);
  Fetch(plan.Task.FetchLine, source, p.Relative, stream);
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
      why = Format("'%s' nije moguće napraviti (%s)"_cp1250, {trash, ErrorText(outcome.Error)});
      break;
    case TrashFallback::NoTrashOnFileSystem:
    case TrashFallback::None:
      why = "datotečni sustav nema smeće"_cp1250;
      break;
  }
  return Format("'%s' trajno je obrisano umjesto premještanja u smeće: %s"_cp1250, {target, why});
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
  // The root exists once the run is here; any failure (it exists, the
  // parent is missing) leaves things as they are.
  if (NamesRoot(Params)) return;
  TReachedTarget target = ReachTarget(context.Root, RootPath, Params);
  if (target.Folder.Get() >= 0) MakeDirectoryAt(target.Folder.Get(), target.Name);
}

void TzeDeleteDirCommand::Execute(const TzeCommandContext& context, const std::string& RootPath,
                                  const std::string&, const std::string& Params) const {
  // A folder left in place while the server's copy has none would leave the
  // mirror diverged under a run that reports it current: that fails.
  TReachedTarget target = ReachTarget(context.Root, RootPath, Params);
  // Only a folder is deleted: a file of that name stays where it is.
  if (target.Folder.Get() < 0 || !LeadsToDirectoryAt(target.Folder.Get(), target.Name)) return;
  const TrashOutcome outcome = TrashOrRemove(target.Folder.Get(), target.Name);
  if (!outcome.Gone) {
    throw Exception(Format("Brisanje '%s' nije moguće (%s)"_cp1250,
                           {ConfinedTarget(RootPath, Params), Utf8ToCp1250Lossy(outcome.Cause)}));
  }
  if (outcome.RemovedBecause != TrashFallback::None)
    context.Report(NotTrashedMessage(ConfinedTarget(RootPath, Params), outcome));
}

void TzeInsertFileCommand::Execute(const TzeCommandContext& context, const std::string& RootPath,
                                   const std::string& Source, const std::string& Params) const {
  WritePlan plan = PlanInsert(RootPath, Source, Params);
  WriteFile(context.Times, Source, plan, ReachTarget(context.Root, RootPath, plan.Params.Relative));
}

bool TzeInsertFileCommand::IsRemoteSource(std::string_view Source) {
  return StartsWithText(Source, "Indy ");
}

void TzeInsertFileCommand::FetchContent(const std::string& Source, const std::string& RelativePath,
                                        TzeOutputStream& destination) {
  Fetch(IsRemoteSource(Source) ? GetFileLine(Source, RelativePath) : std::string(), Source,
        RelativePath, destination);
}

namespace {

void Fetch(const std::string& line, const std::string& Source, const std::string& RelativePath,
           TzeOutputStream& destination) {
  if (!line.empty()) {
    TzeTCPClient* client = ActiveTCPClient.load();
    if (!client) throw Exception("Nema veze sa sinkronizacijskim serverom.");
    client->SendCommand(line, 203);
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

}  // namespace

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
  UpdatePlan plan = PlanUpdate(context, RootPath, Source, Params);
  WriteFile(context.Times, Source, plan, plan.Target);
}

TzeTaskPlan TzeInserDirCommand::Plan(const TzeCommandContext&, const std::string& RootPath,
                                     const std::string&, const std::string& Params) const {
  if (!NamesRoot(Params)) ConfinedTarget(RootPath, Params);
  return TzeTaskPlan{{}, std::string(), {}};
}

TzeTaskPlan TzeDeleteDirCommand::Plan(const TzeCommandContext&, const std::string& RootPath,
                                      const std::string&, const std::string& Params) const {
  ConfinedTarget(RootPath, Params);
  return TzeTaskPlan{{}, PathBelowRoot(Params), {}};
}

TzeTaskPlan TzeInsertFileCommand::Plan(const TzeCommandContext&, const std::string& RootPath,
                                       const std::string& Source, const std::string& Params) const {
  return PlanInsert(RootPath, Source, Params).Task;
}

TzeTaskPlan TzeDeleteFileCommand::Plan(const TzeCommandContext&, const std::string& RootPath,
                                       const std::string&, const std::string& Params) const {
  return TzeTaskPlan{{}, PathBelowRoot(ReadFileParams(RootPath, Params, false).Relative), {}};
}

TzeTaskPlan TzeUpdateFileCommand::Plan(const TzeCommandContext& context,
                                       const std::string& RootPath, const std::string& Source,
                                       const std::string& Params) const {
  return PlanUpdate(context, RootPath, Source, Params).Task;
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
