// One synchronisation run of the client module: greet the server, then for
// every project send its snapshot, receive the task list and execute it.
// Runs on the loop thread only; see core/default_module.h.
#include "core/default_module.h"
#include "core/project_root.h"
#include "core/projects.h"
#include "core/service.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/make_path.h"
#include "platform/root_folder.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "tasks/project_root.h"
#include "tasks/task_list.h"

namespace zelmora {

void TdmDefaultZelmoraC::Synchronize() {
  // The zone is read once per run, and its offset now is the one every file
  // time of the run is converted with.
  RefreshTimeZone();
  RunFileTimeZone = TFileTimeZone::Current();
  LastAttempt = Now();
  bool failed = false;
  std::string error;
  auto record = [&](std::string message) {
    if (!failed) {
      failed = true;
      error = std::move(message);
    }
  };
  try {
    // A configured root the client may not mirror into fails the run before
    // anything is scanned or any connection made.
    for (int index = 0; index < Projects->Count(); ++index) {
      CheckProjectRoot(Projects->Items(index).Path);
    }
    OpenConnection();
    for (int index = 0; index < Projects->Count(); ++index) {
      EventLog->Add(SynchronizeProject(index));
    }
    LastSuccess = Now();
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
  if (!failed) return;
  if (TzeService* service = Service()) {
    try {
      service->LogMessage(error, EVENTLOG_ERROR_TYPE, 0, 0);
    } catch (const std::exception&) {
      // The system log is a copy; the event log below still gets the error.
    }
  }
  EventLog->Add(error);
}

void TdmDefaultZelmoraC::OpenConnection() {
  zeTCPClient->Connect();
  zeTCPClient->ReadReply(200);
  zeTCPClient->SendCommand("Hello", 201);
}

void TdmDefaultZelmoraC::CloseConnection() { zeTCPClient->Disconnect(); }

std::string TdmDefaultZelmoraC::BuildSnapshot(const RootFolder& folder) {
  TDirectory root;
  // Temporary files of writes that a crash interrupted are removed here,
  // before the server sees the folder.
  TLoader::LoadFromFolder(folder, &root, EventLog.get(), TStaleTemporaries::Remove,
                          RunFileTimeZone);
  return TLoader::TreeToXML(&root);
}

std::string TdmDefaultZelmoraC::ExchangeSnapshot(int project_index, const RootFolder& folder) {
  // Scanned before "Sync" so that the connection is not held idle by a
  // large folder between the command and the snapshot.
  std::string snapshot = BuildSnapshot(folder);
  TzeProject project = Projects->Items(project_index);
  zeTCPClient->SendCommand("Sync " + project.Name, 202);
  SendStream(*zeTCPClient, snapshot);
  // The server scans its own copy before it answers.
  zeTCPClient->ExpectSlowReply();
  std::string task_list;
  ReceiveStream(*zeTCPClient, task_list);
  return task_list;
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
  TzeProject project = Projects->Items(project_index);
  TTaskList tasks;
  EventLog->Add(Format("Pokrenuto sinkroniziranje projekta %s", {project.Name}));
  // The root is opened once: the scan and every task work below the folder
  // it leads to now, whatever the path leads to later.
  std::string disk_path = Cp1250ToUtf8(project.Path);
  auto root = std::make_shared<const RootFolder>(disk_path);
  RequireAllowedRoot(project.Path, *root);
  tasks.LoadFromXML(ExchangeSnapshot(project_index, *root));
  if (tasks.Count() == 0) {
    return Format("Nije potrebna sinkronizacija za projekt %s", {project.Name});
  }
  tasks.SetRootPath(project.Path);
  tasks.SetSource("Indy " + project.Name);
  tasks.SetFileTimeZone(RunFileTimeZone);
  if (!root->Ok()) {
    // A failure here is left to the first command that needs the folder.
    MakePath(disk_path);
    root = std::make_shared<const RootFolder>(disk_path);
    RequireAllowedRoot(project.Path, *root);
  }
  TProjectRootScope scope(project.Path, root);
  tasks.Execute(false);
  return Format("Sinkronizacija projekta %s završena, %d izmjena", {project.Name, tasks.Count()});
}

}  // namespace zelmora
