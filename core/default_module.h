// TdmDefaultZelmoraC: the concrete client module, created by both hosts. It
// holds all client state: the TCP client to the synchronisation server, the
// web administration's HTTP server, the settings and projects, the run flags
// and times, and the event log.
//
// Threads: creation and start on the host's thread; the poll loop and every
// synchronisation run on the "loop thread" (the same thread in the service,
// one the tray starts after the module's start). HTTP connection threads read the
// settings, times and event log, request runs and replace settings. The
// settings are one value (TzeSettings) under one lock, read and replaced
// whole; a run works with the value as it was when the run started.
// Running/RunRequested are atomics; LastAttempt/LastSuccess are written only
// by the loop thread. The event log has its own lock.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config_content_check.h"
#include "core/config_places.h"
#include "core/custom_module.h"
#include "core/loop_host.h"
#include "core/module_settings.h"
#include "core/run_history.h"
#include "core/settings.h"
#include "exchange/run_progress.h"
#include "platform/date_time.h"
#include "platform/file_time_zone.h"
#include "platform/mutex.h"
#include "platform/run_lock.h"
#include "platform/spool.h"
#include "platform/thread_role.h"

namespace zelmora {

class RefusedRoot;
class RootFolder;
class TzeOutputStream;
class TtuEventLog;
class TzeTCPClient;
class TzeHTTPServer;
class TzeWebAccess;
class TzeXMLNode;
struct TzeHTTPRequest;
struct TzeHTTPResponse;

class TdmDefaultZelmoraC : public TdmCustomZelmoraC {
 public:
  // Runs the creation handler: event log, ActiveTCPClient, projects, times,
  // LoadSettings. An error while loading goes to Application().ShowException
  // and creation completes.
  explicit TdmDefaultZelmoraC(TComponent* owner);
  // The same with the configuration file named (a UTF-8 path), instead of
  // the one the location rule finds: for checking a file before it is used.
  TdmDefaultZelmoraC(TComponent* owner, std::string config_file);
  // Stops the HTTP server (all its threads joined) before the project list and
  // the event log are released.
  ~TdmDefaultZelmoraC() override;

  // --- configuration file
  // Where the file is read and saved, and where the web logins and hosts
  // lie (core/config_places.h): the file named at creation, or the places
  // of the daemon or, for the desktop program run by a user other than
  // root, of that user.
  TzeConfigPlaces ConfigPlaces() const;
  std::string ConfigFileName() const;  // the file a load reads: UTF-8 path on disk
  // Where a load of the file failed, for the system log and the terminal:
  // its path (Windows-1250) and, when the reader could tell, ", redak L,
  // stupac C, bajt N" (the place in the file where the text went wrong).
  // Empty for EUntrustedFile, whose message names the file itself.
  std::string ConfigFilePlace(const std::exception& error) const;
  // Also writes "Konfiguracijska datoteka %s ne postoji: koriste se zadane
  // postavke" (event log, and the system log of a service) when there is no
  // file. A file that does not load raises, and marks the settings so that
  // the next save keeps that file as "zeClient.xml.bak". The file, and its
  // folder, are taken only as web/access_file.h takes them: a link, or a
  // file or folder that someone else could have written, raises
  // EUntrustedFile naming the file and why.
  void LoadSettings();
  // With an interval of 0 or less, says once (event log, and the system log
  // of a service) that runs follow each other without a pause. Called by
  // LoadSettings and ReloadSettings.
  void NoteRunsWithoutPause();
  // The settings of a file without any element: the defaults.
  void LoadDefaultSettings();
  // Whether the creation's load failed, and then where and why: "<path>,
  // redak L, stupac C, bajt N: <message>" (the place when the reader could
  // tell). Set during
  // creation, read afterwards; any thread.
  bool CreationLoadFailed() const { return !creation_load_error_.empty(); }
  const std::string& CreationLoadError() const { return creation_load_error_; }
  // LoadSettings on a running module (loop thread, between runs): the file
  // is read and parsed whole first, so that one that does not load leaves
  // every setting as it is ("Postavke nisu ponovno učitane: %s" in the event
  // log and the system log). The settings are then replaced whole, as the
  // settings action replaces them.
  void ReloadSettings();
  // What the newest load or reload found wrong in the file it read
  // (core/config_content_check.h): each also went to the event log and, in
  // the daemon, to the system log with the file's path. Empty without a
  // file. Loop thread, or after creation.
  const TzeConfigProblems& ConfigProblems() const { return config_problems_; }
  // Writes the settings as they are now (Settings()). After a load or reload
  // that failed, the file as it is first goes to "zeClient.xml.bak" (once).
  // The file is written in the encoding that reads back as saved
  // (config_file_text.h), as a new file renamed over the old one in a folder
  // and over a file that a load would take (WriteAccessFile: never through a
  // link). The desktop user's own folder is made when missing. One save at
  // a time; any thread.
  void SaveSettings() EXCLUDES(save_lock_);

  // --- settings (any thread)
  // A copy of the settings, taken at one moment.
  TzeSettings Settings() const EXCLUDES(settings_lock_);
  // Puts `settings` in place of the whole value at once. The HTTP port is
  // only stored for the listener's next start (ZeCHTTPServer's default
  // port); a run in progress goes on with the value it started with.
  void ApplySettings(TzeSettings settings) EXCLUDES(settings_lock_);
  // The poll interval alone, for the loop's every tick.
  int32_t PollInterval() const EXCLUDES(settings_lock_);
  // The interval as the host's loop counts it, in seconds (its ticks are a
  // second in the service, 200 ms otherwise); 0 for an interval of 0 or less.
  double PollIntervalSeconds() const;

  // Display text of the newest event, or empty text.
  std::string LastMessage() const;
  // What the admin's pages show: settings, times and the newest event, each
  // read once as a whole (any thread).
  TzeModuleSettings CurrentSettings() const;

  // --- poll loops and run requests
  void ServiceLoop();
  void ApplicationLoop();
  // Raises Exception "Sinhronizacija se već izvršava" while a loop-driven run
  // is in progress; otherwise sets RunRequested and wakes the loop's tick,
  // so that the run starts without waiting for the tick to end. Any thread.
  void RequestRun() EXCLUDES(loop_host_mutex_);

  // --- synchronisation run (loop thread only)
  // Virtual so that tests of the poll loop can count runs without a server.
  // Where the loop thread (or a test in its place) enters a run: it takes
  // the loop thread's role.
  virtual void Synchronize();  // never raises
  void OpenConnection() REQUIRES(loop_thread_);
  void CloseConnection();
  // The project's root folder is opened once per project and the scan and
  // the tasks work below it (platform/root_folder.h).
  void BuildSnapshot(const RootFolder& folder, Spool& snapshot);
  // Both work on the project at `project_index` of the run's settings.
  // Sends the snapshot and receives the task list into `task_list`.
  void ExchangeSnapshot(int project_index, const RootFolder& folder, TzeOutputStream& task_list)
      REQUIRES(loop_thread_);
  std::string SynchronizeProject(int project_index) REQUIRES(loop_thread_);

  // --- web administration (HTTP connection threads)
  void ZeCHTTPServerCommandGet(const TzeHTTPRequest& request, TzeHTTPResponse& response);
  // The server's gate, before the handler and for every method: the access
  // files, the Host check and the login (web/web_access.h), which sets the
  // request's User. False with a 503, 403 or 401 answer.
  bool ZeCHTTPServerAdmit(TzeHTTPRequest& request, TzeHTTPResponse& response);

  // Fields.
  std::unique_ptr<TzeTCPClient> zeTCPClient;
  std::unique_ptr<TzeHTTPServer> ZeCHTTPServer;
  std::atomic<bool> Running{false};
  std::atomic<bool> RunRequested{false};
  std::atomic<TDateTime> LastSuccess{0};
  std::atomic<TDateTime> LastAttempt{0};
  // Runs in a row, the newest included, that ended before any project was
  // synchronised because of the connection; 0 after any other outcome. The
  // poll loop then tries again sooner (core/retry_schedule.h). Loop thread.
  int ConnectionFailures = 0;
  // When the loop plans its next run (Unix seconds), 0 while it plans none
  // (before the loop, during a run). Any thread reads.
  std::atomic<double> NextRunUnix{0};
  std::unique_ptr<TtuEventLog> EventLog;
  // The zone of file times for the run in progress, taken at its start
  // (platform/file_time_zone.h). Loop thread only.
  TFileTimeZone RunFileTimeZone{0};
  // Bytes of a snapshot or task list held in memory before they go to an
  // unnamed temporary file (platform/spool.h). Loop thread only.
  size_t SpoolThreshold = Spool::kDefaultThreshold;
  // The run in progress, for the status line, terminal, tooltip and page.
  TzeRunProgress Progress;
  // The runs that have ended: per project and in all (core/run_history.h).
  TzeRunHistory RunHistory;
  // The program's state folder (platform/paths.h); empty: none. Set by the
  // host before Execute. The times of the runs are kept there across
  // restarts (core/run_state_file.h): Execute reads them, every run writes
  // them. Its run lock keeps a one-shot run and the daemon from working on
  // the same mirrors at once: the loop takes it around each run.
  std::string StateFolder;
  std::string StateFile() const;
  std::string RunLockFile() const;
  // Takes the run lock, waiting one tick of `host` at a time (its pending
  // work handled) while another process holds it; false when the host ends
  // meanwhile. True at once without a state folder, or when the lock file
  // cannot be had (said once; the run goes on without it). Loop thread.
  bool AwaitRunLock(TzeLoopHost& host, int tick_milliseconds) REQUIRES(loop_thread_);
  void ReleaseRunLock() REQUIRES(loop_thread_);
  // AwaitRunLock, Synchronize, ReleaseRunLock; false (no run) when the host
  // ended while it waited. Where the poll loop and the one-shot run enter:
  // takes the loop thread's role.
  bool SynchronizeLocked(TzeLoopHost& host, int tick_milliseconds);
  // Made by the start operation, before the server listens; none before.
  std::unique_ptr<TzeWebAccess> WebAccess;

 protected:
  void DoExecute(TComponent* sender) override;
  void DoStart(TComponent* sender, bool& started) override;
  void DoConfigure() override;
  void DoReload(TComponent* sender) override;

 private:
  // Before DataModuleCreate, which loads it; empty: the location rule.
  const std::string config_file_;
  std::string creation_load_error_;
  TzeConfigProblems config_problems_;
  mutable Mutex settings_lock_;
  TzeSettings settings_ GUARDED_BY(settings_lock_);
  Mutex save_lock_;  // one SaveSettings at a time
  // The role of the thread that runs the poll loop and the runs: what it
  // alone touches is guarded by it (platform/thread_role.h).
  ThreadRole loop_thread_;
  // The settings the run in progress started with.
  TzeSettings run_settings_ GUARDED_BY(loop_thread_);
  // The newest load or reload of the file failed and no save has kept the
  // file since. Loop thread and HTTP threads.
  std::atomic<bool> settings_load_failed_{false};
  // The state file could not be written at the newest try (said once).
  bool state_write_failed_ GUARDED_BY(loop_thread_) = false;
  // Made at the first AwaitRunLock.
  std::unique_ptr<RunLock> run_lock_ GUARDED_BY(loop_thread_);
  bool run_lock_failed_ GUARDED_BY(loop_thread_) = false;  // said once
  // Writes StateFile from RunHistory, when set.
  void KeepRunState() REQUIRES(loop_thread_);
  // The host of the poll loop in progress, woken by a run request; null
  // outside the loop.
  Mutex loop_host_mutex_;
  TzeLoopHost* loop_host_ GUARDED_BY(loop_host_mutex_) = nullptr;

  void DataModuleCreate();
  void DataModuleDestroy();
  // The default project's path (Windows-1250) for these places.
  static std::string DefaultProjectPath(const TzeConfigPlaces& places);
  // The body of both poll loops: `host` gives the stop condition, the tick
  // and the pending work between ticks.
  void PollLoop(TzeLoopHost& host, int tick_milliseconds);
  // After a run: the ticks before the next one when it is to come sooner
  // than the interval (ConnectionFailures), with its event-log entry; none
  // otherwise. Sets NextRunUnix either way.
  std::optional<int64_t> PlanNextRun(int tick_milliseconds);
  // The failed run's message with where it happened, on one line and never
  // empty: for the system log, the status page, status.json and the tray.
  std::string ErrorWithPlace(const std::string& error, const TzeRunProgressSnapshot& at) const;
  // A refused root as the system log has it: the refusal, the project and
  // the component refused, on one line.
  static std::string RefusedRootText(const std::string& project, const RefusedRoot& refused);
  // A project whose root was refused on the way (core/project_root.h): the
  // refusal with the project and the component to the system log, the
  // component and the refusal to the event log.
  void ReportRefusedRoot(const std::string& project, const RefusedRoot& refused);
  // Logs each problem of the file at `path` (event log; system log as a
  // warning) and keeps them as ConfigProblems.
  void ReportConfigProblems(const std::string& path, TzeConfigProblems problems);
};

}  // namespace zelmora
