// One synchronisation run of the client module: greet the server, then for
// every project send its snapshot, receive the task list and execute it.
// Runs on the loop thread only; see core/default_module.h.
#include "core/default_module.h"

#include <chrono>

#include "core/project_root.h"
#include "core/projects.h"
#include "core/service.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/root_folder.h"
#include "platform/spool.h"
#include "platform/trash.h"
#include "snapshot/snapshot_writer.h"
#include "tasks/project_root.h"
#include "tasks/task_list.h"
#include "tasks/task_stream.h"

namespace zelmora {

namespace {

// "3 s", "4 min": a run's length for the system log.
std::string Elapsed(std::chrono::steady_clock::duration length) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
  if (seconds < 120) return Format("%d s", {static_cast<long long>(seconds)});
  return Format("%d min", {static_cast<long long>(seconds / 60)});
}

// The system log keeps one entry on one line: a reply's CR LF becomes a
// blank, any other control byte (a task's path may hold one) a '?'.
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const bool line_break = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
    const bool control = static_cast<unsigned char>(text[at]) < 32;
    line += line_break ? ' ' : control ? '?' : text[at];
    if (line_break) ++at;
  }
  return line;
}

}  // namespace

void TdmDefaultZelmoraC::Synchronize() {
  // The zone is read once per run, and its offset now is the one every file
  // time of the run is converted with.
  RefreshTimeZone();
  RunFileTimeZone = TFileTimeZone::Current();
  LastAttempt = Now();
  // The whole run works with the settings of its start; a change made
  // meanwhile counts from the next run on.
  run_settings_ = Settings();
  const std::vector<TzeProject>& projects = run_settings_.Projects;
  const int project_count = static_cast<int>(projects.size());
  zeTCPClient->SetHost(run_settings_.Server);
  zeTCPClient->SetPort(run_settings_.Port);
  // The trash keeps what delete_dir put there for a bounded time: older
  // folders of ours go before the run adds new ones.
  std::vector<std::string> roots;
  for (const TzeProject& project : projects) roots.push_back(Cp1250ToUtf8(project.Path));
  PurgeOwnTrash(roots);
  Progress.Begin(project_count);
  // The progress record reads idle again however the run ends.
  struct EndProgress {
    TzeRunProgress& progress;
    ~EndProgress() { progress.End(); }
  } end_progress{Progress};
  zeTCPClient->SetProgress(&Progress);
  TzeService* const service = Service();
  bool failed = false;
  std::string error;
  TzeRunProgressSnapshot failed_at;
  auto record = [&](std::string message) {
    if (!failed) {
      failed = true;
      error = std::move(message);
      failed_at = Progress.Read();
    }
  };
  try {
    // A configured root the client may not mirror into fails the run before
    // anything is scanned or any connection made.
    for (const TzeProject& project : projects) CheckProjectRoot(project.Path);
    Progress.Connecting(zeTCPClient->Host(), zeTCPClient->Port());
    OpenConnection();
    bool refused_root = false;
    for (int index = 0; index < project_count; ++index) {
      const auto started = std::chrono::steady_clock::now();
      const uint64_t bytes_before = Progress.Bytes();
      std::string outcome;
      try {
        outcome = SynchronizeProject(index);
      } catch (const RefusedRoot& refused) {
        // Nothing of the project has gone to the server and the connection
        // waits for the next command: the other projects still run.
        refused_root = true;
        ReportRefusedRoot(projects[static_cast<size_t>(index)].Name, refused);
        continue;
      }
      EventLog->Add(outcome);
      if (service) {
        // Every outcome goes to the system log, so that a machine's history
        // outlives the process; the event log keeps the bare message.
        const TzeRunProgressSnapshot done = Progress.Read();
        service->LogMessage(
            outcome + Format(" (trajanje %s, %d datoteka, %s)",
                             {Elapsed(std::chrono::steady_clock::now() - started), done.TasksDone,
                              ByteAmount(done.Bytes - bytes_before)}),
            EVENTLOG_INFORMATION_TYPE, 0, 0);
      }
    }
    if (!refused_root) LastSuccess = Now();
  } catch (const Exception& e) {
    record(e.Message());
  } catch (const std::exception& e) {
    record(e.what());
  }
  // Also after a refused greeting or "Hello": the next run starts afresh.
  try {
    CloseConnection();
  } catch (const std::exception& e) {
    record(e.what());
  }
  zeTCPClient->SetProgress(nullptr);
  if (!failed) return;
  if (service) {
    try {
      service->LogMessage(ErrorWithPlace(error, failed_at), EVENTLOG_ERROR_TYPE, 0, 0);
    } catch (const std::exception&) {
      // The system log is a copy; the event log below still gets the error.
    }
  }
  EventLog->Add(error);
}

void TdmDefaultZelmoraC::ReportRefusedRoot(const std::string& project, const RefusedRoot& refused) {
  if (TzeService* const service = Service()) {
    try {
      service->LogMessage(
          OneLine(refused.Message() + Format(" (projekt %s): %s", {project, refused.Detail()})),
          EVENTLOG_ERROR_TYPE, 0, 0);
    } catch (const std::exception&) {
      // The system log is a copy; the event log below still gets both.
    }
  }
  EventLog->Add(refused.Detail());
  EventLog->Add(refused.Message());
}

std::string TdmDefaultZelmoraC::ErrorWithPlace(const std::string& error,
                                               const TzeRunProgressSnapshot& at) const {
  switch (at.Phase) {
    case TzeRunPhase::Connecting:
      if (error.empty() && (at.Host.empty() || at.Port == 0)) {
        return Format("Adresa sinkronizacijskog servera nije postavljena (%s)",
                      {Utf8ToCp1250Lossy(ConfigFileName())});
      }
      return OneLine(error) + Format(" (%s:%d)", {at.Host, at.Port});
    case TzeRunPhase::Scanning:
    case TzeRunPhase::Waiting:
      return OneLine(error) + Format(" (projekt %s)", {at.Project});
    case TzeRunPhase::Transferring:
    case TzeRunPhase::Flushing:
      if (at.CurrentFile.empty()) return OneLine(error) + Format(" (projekt %s)", {at.Project});
      return OneLine(error) +
             OneLine(Format(" (projekt %s, zadatak %s)", {at.Project, at.CurrentFile}));
    case TzeRunPhase::Starting:
    case TzeRunPhase::Idle:
      break;
  }
  return OneLine(error);
}

void TdmDefaultZelmoraC::OpenConnection() {
  zeTCPClient->Connect();
  zeTCPClient->ReadReply(200);
  zeTCPClient->SendCommand("Hello", 201);
}

void TdmDefaultZelmoraC::CloseConnection() { zeTCPClient->Disconnect(); }

void TdmDefaultZelmoraC::BuildSnapshot(const RootFolder& folder, Spool& snapshot) {
  // Written as the folder is walked, so that only the listings of the
  // folders from the root to the one being walked are held. Temporary files
  // of writes that a crash interrupted are removed here, before the server
  // sees the folder.
  TtuEventLog* log = EventLog.get();
  WriteSnapshot(
      folder, [&snapshot](std::string_view piece) { snapshot.Append(piece); },
      {[log](const std::string& message) { log->Add(message); }, TStaleTemporaries::Remove,
       RunFileTimeZone});
}

void TdmDefaultZelmoraC::ExchangeSnapshot(int project_index, const RootFolder& folder,
                                          TzeOutputStream& task_list) {
  // Scanned before "Sync" so that the connection is not held idle by a
  // large folder between the command and the snapshot.
  Spool snapshot(SpoolThreshold);
  BuildSnapshot(folder, snapshot);
  const TzeProject& project = run_settings_.Projects.at(static_cast<size_t>(project_index));
  zeTCPClient->SendCommand("Sync " + project.Name, 202);
  SendStream(*zeTCPClient, snapshot);
  // The server scans its own copy before it answers.
  zeTCPClient->ExpectSlowReply();
  Progress.SetPhase(TzeRunPhase::Waiting);
  ReceiveStream(*zeTCPClient, task_list);
}

namespace {

// The path was checked before the run connected; a link swapped in since
// then must not lead the scan and the tasks somewhere no root may be, so the
// folder actually opened is checked again.
void RequireAllowedRoot(const std::string& path, const RootFolder& root) {
  if (root.Ok() && !MayBeProjectRoot(root.CurrentPath()))
    throw Exception(Format("Nedozvoljena putanja '%s'", {path}));
}

}  // namespace

std::string TdmDefaultZelmoraC::SynchronizeProject(int project_index) {
  const TzeProject& project = run_settings_.Projects.at(static_cast<size_t>(project_index));
  TTaskList tasks;
  Progress.Project(project_index, project.Name);
  EventLog->Add(Format("Pokrenuto sinkroniziranje projekta %s", {project.Name}));
  // The root is opened once: the scan and every task work below the folder
  // it leads to now, whatever the path leads to later.
  std::string disk_path = Cp1250ToUtf8(project.Path);
  auto root = std::make_shared<const RootFolder>(disk_path);
  CheckRootReached(project.Path, *root);
  RequireAllowedRoot(project.Path, *root);
  // The list is checked as it arrives and held in a spool; its tasks are
  // read back one at a time as they execute.
  auto text = std::make_unique<TTaskListText>(SpoolThreshold);
  ExchangeSnapshot(project_index, *root, *text);
  tasks.Load(std::move(text));
  Progress.Tasks(tasks.Count());
  if (tasks.Count() == 0) {
    return Format("Nije potrebna sinkronizacija za projekt %s", {project.Name});
  }
  tasks.SetRootPath(project.Path);
  tasks.SetSource("Indy " + project.Name);
  tasks.SetFileTimeZone(RunFileTimeZone);
  tasks.SetProgress(&Progress);
  if (!root->Ok()) {
    // Made on the same walk that opens it. A failure here is left to the
    // first command that needs the folder.
    root = std::make_shared<const RootFolder>(disk_path, RootFolder::Missing::Make);
    CheckRootReached(project.Path, *root);
    RequireAllowedRoot(project.Path, *root);
  }
  TProjectRootScope scope(project.Path, root);
  tasks.Execute(false);
  return Format("Sinkronizacija projekta %s završena, %d izmjena", {project.Name, tasks.Count()});
}

}  // namespace zelmora
