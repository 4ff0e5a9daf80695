// One synchronisation run of the client module: greet the server, then for
// every project send its snapshot, receive the task list and execute it.
// Runs on the loop thread only; see core/default_module.h.
#include "core/default_module.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/project_root.h"
#include "core/projects.h"
#include "core/run_state_file.h"
#include "core/service.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/root_folder.h"
#include "platform/spool.h"
#include "platform/trash.h"
#include "platform/trim_blanks.h"
#include "snapshot/snapshot_writer.h"
#include "tasks/task_list.h"
#include "tasks/task_stream.h"

namespace zelmora {

namespace {

// What a project has taken and moved since `started`, when the run had
// received `bytes_before` bytes.
TzeRunMeasure MeasureSince(const TzeRunProgress& progress,
                           std::chrono::steady_clock::time_point started, uint64_t bytes_before) {
  const TzeRunProgressSnapshot now = progress.Read();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
          now.TasksDone, now.Bytes - bytes_before};
}

}  // namespace

void TdmDefaultZelmoraC::Synchronize() {
  loop_thread_.Assume();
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
  const double attempt_unix = UnixNow();
  const auto run_started = std::chrono::steady_clock::now();
  // Every project of the run starts as failed without a message: one the
  // run does not reach gets the run's error.
  std::vector<TzeProjectRunRecord> records;
  for (const TzeProject& project : projects) {
    TzeProjectRunRecord record = RunHistory.Project(project.Name);
    record.LastAttempt = LastAttempt.load();
    record.LastAttemptUnix = attempt_unix;
    record.Failed = true;
    record.Message.clear();
    record.Last = {};
    records.push_back(std::move(record));
  }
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
  // The project in progress (-1 between projects), since when, and the
  // run's bytes when it began.
  int current = -1;
  auto started = run_started;
  uint64_t bytes_before = 0;
  bool refused_root = false;
  std::string refused_message;  // the first refused root's
  // One record for each project of the run's settings.
  auto in_records = [&records](int index) {
    return index >= 0 && static_cast<size_t>(index) < records.size();
  };
  try {
    // A configured root the client may not mirror into fails the run before
    // anything is scanned or any connection made.
    for (const TzeProject& project : projects) CheckProjectRoot(project.Path);
    Progress.Connecting(run_settings_.Server, run_settings_.Port);
    OpenConnection();
    for (int index = 0; index < project_count; ++index) {
      current = index;
      started = std::chrono::steady_clock::now();
      bytes_before = Progress.Bytes();
      std::string outcome;
      try {
        outcome = SynchronizeProject(index);
      } catch (const RefusedRoot& refused) {
        // Nothing of the project has gone to the server and the connection
        // waits for the next command: the other projects still run.
        const std::string& name = projects[static_cast<size_t>(index)].Name;
        if (!refused_root) refused_message = RefusedRootText(name, refused);
        refused_root = true;
        ReportRefusedRoot(name, refused);
        if (in_records(index)) records[index].Message = RefusedRootText(name, refused);
        current = -1;
        continue;
      }
      EventLog->Add(outcome);
      const TzeRunMeasure measure = MeasureSince(Progress, started, bytes_before);
      if (service) {
        // Every outcome goes to the system log, so that a machine's history
        // outlives the process; the event log keeps the bare message.
        service->LogMessage(outcome + " (" + MeasureText(measure) + ")", EVENTLOG_INFORMATION_TYPE,
                            0, 0);
      }
      if (in_records(index)) {
        TzeProjectRunRecord& done = records[index];
        done.Failed = false;
        done.Message = outcome;
        done.Last = measure;
        done.LastSuccess = Now();
        done.LastSuccessUnix = UnixNow();
        if (measure.Files > 0) done.LastChangeUnix = done.LastSuccessUnix;
      }
      current = -1;
    }
    if (!refused_root) LastSuccess = Now();
  } catch (const Exception& e) {
    record(e.Message());
  } catch (const std::exception& e) {
    record(e.what());
  }
  if (failed && in_records(current))
    records[current].Last = MeasureSince(Progress, started, bytes_before);
  for (TzeProjectRunRecord& project : records) {
    project.FilesTotal += static_cast<uint64_t>(std::max<int64_t>(project.Last.Files, 0));
    project.BytesTotal += project.Last.Bytes;
  }
  // A run that never got a project through because the server could not be
  // reached or would not talk (its connection or greeting failed, or the
  // connection was lost before the first project ended) is tried again
  // sooner; a missing address is no such failure.
  bool any_project_done = false;
  for (const TzeProjectRunRecord& project : records) any_project_done |= !project.Failed;
  const bool address_set = !run_settings_.Server.empty() && run_settings_.Port != 0;
  const bool connection_failed =
      failed && !any_project_done && address_set &&
      (failed_at.Phase == TzeRunPhase::Connecting || zeTCPClient->ConnectionLost());
  ConnectionFailures = connection_failed ? ConnectionFailures + 1 : 0;
  // Also after a refused greeting or "Hello": the next run starts afresh.
  try {
    CloseConnection();
  } catch (const std::exception& e) {
    record(e.what());
  }
  zeTCPClient->SetProgress(nullptr);
  // The pages, status.json and the tray show what the system log gets: the
  // error with where it happened, on one line.
  const std::string located = failed ? ErrorWithPlace(error, failed_at) : std::string();
  TzeRunRecord run;
  run.Failed = failed || refused_root;
  run.Message = failed ? located : refused_message;
  run.Measure.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run_started).count();
  run.Measure.Bytes = Progress.Bytes();
  for (TzeProjectRunRecord& project : records) {
    if (project.Failed && project.Message.empty()) project.Message = located;
    run.Measure.Files += project.Last.Files;
  }
  // A run ends by a task's error while it executes the task list.
  const bool task_failed =
      failed && failed_at.Phase == TzeRunPhase::Transferring && !failed_at.CurrentFile.empty();
  RunHistory.RecordRun(std::move(records), std::move(run), task_failed);
  KeepRunState();
  if (!failed) return;
  if (service) {
    try {
      service->LogMessage(located, EVENTLOG_ERROR_TYPE, 0, 0);
    } catch (const std::exception&) {
      // The system log is a copy; the event log below still gets the error.
    }
  }
  EventLog->Add(error);
}

std::string TdmDefaultZelmoraC::RefusedRootText(const std::string& project,
                                                const RefusedRoot& refused) {
  return OneLine(refused.Message() + Format(" (projekt %s): %s", {project, refused.Detail()}));
}

void TdmDefaultZelmoraC::KeepRunState() {
  if (StateFolder.empty()) return;
  try {
    WriteRunStateFile(StateFile(), RunHistory.Read().Projects);
    state_write_failed_ = false;
  } catch (const std::exception& e) {
    // The run's outcome stands; monitoring loses the times at a restart.
    if (!state_write_failed_) EventLog->Add(e.what());
    state_write_failed_ = true;
  }
}

void TdmDefaultZelmoraC::ReportRefusedRoot(const std::string& project, const RefusedRoot& refused) {
  if (TzeService* const service = Service()) {
    try {
      service->LogMessage(RefusedRootText(project, refused), EVENTLOG_ERROR_TYPE, 0, 0);
    } catch (const std::exception&) {
      // The system log is a copy; the event log below still gets both.
    }
  }
  EventLog->Add(refused.Detail());
  EventLog->Add(refused.Message());
}

std::string TdmDefaultZelmoraC::ErrorWithPlace(const std::string& error,
                                               const TzeRunProgressSnapshot& at) const {
  // A reply's line end is no part of what it says.
  std::string what(TrimBlanks(OneLine(error)));
  if (what.empty()) what = "Greška bez poruke"_cp1250;
  switch (at.Phase) {
    case TzeRunPhase::Connecting:
      if (error.empty() && (at.Host.empty() || at.Port == 0)) {
        return Format("Adresa sinkronizacijskog servera nije postavljena (%s)",
                      {Utf8ToCp1250Lossy(ConfigFileName())});
      }
      return what + Format(" (%s:%d)", {at.Host, at.Port});
    case TzeRunPhase::Scanning:
    case TzeRunPhase::Waiting:
      return what + OneLine(Format(" (projekt %s)", {at.Project}));
    case TzeRunPhase::Transferring:
    case TzeRunPhase::Flushing:
      if (at.CurrentFile.empty()) return what + OneLine(Format(" (projekt %s)", {at.Project}));
      return what + OneLine(Format(" (projekt %s, zadatak %s)", {at.Project, at.CurrentFile}));
    case TzeRunPhase::Starting:
    case TzeRunPhase::Idle:
      break;
  }
  return what;
}

void TdmDefaultZelmoraC::OpenConnection() {
  zeTCPClient->Connect(run_settings_.Server, run_settings_.Port);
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
  WriteSnapshot(folder, [&snapshot](std::string_view piece) { snapshot.Append(piece); },
                {[log](const std::string& message) { log->Add(message); },
                 TStaleTemporaries::Remove, RunFileTimeZone});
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
  TtuEventLog* log = EventLog.get();
  tasks.SetNotice([log](const std::string& message) { log->Add(message); });
  if (!root->Ok()) {
    // Made on the same walk that opens it. A failure here is left to the
    // first command that needs the folder.
    root = std::make_shared<const RootFolder>(disk_path, RootFolder::Missing::Make);
    CheckRootReached(project.Path, *root);
    RequireAllowedRoot(project.Path, *root);
  }
  tasks.SetRoot(root);
  tasks.Execute(false);
  return Format("Sinkronizacija projekta %s završena, %d izmjena"_cp1250,
                {project.Name, tasks.Count()});
}

}  // namespace zelmora
