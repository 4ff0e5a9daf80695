/*
 * Gathers the module's state into one TzeStatusValues and renders it as Prometheus text or as
 * JSON. CollectStatus alone reads the module; MetricsPage and StatusJson work from the struct they
 * are given. Per-project metrics come from one table that both renderers walk, so a row added
 * there appears in both. Module-wide values are spelled out in each renderer, so a new one has to
 * be added to the struct, to CollectStatus and to both. Project names and messages stay in code
 * page 1250 until they are rendered as UTF-8.
 */
#include "core/admin/status_report.h"

#include <optional>
#include <set>

#include "core/default_module.h"
#include "eventlog/event_log.h"
#include "platform/cp1250.h"
#include "platform/process_memory.h"
#include "web/json_text.h"
#include "web/metrics_text.h"
#include "web/web_access.h"

namespace zelmora {

namespace {

std::string Count(uint64_t value) { return std::to_string(value); }

// One per-project value: its name, meaning and how it is read from a record
// (none while it is not known: the sample is left out, JSON has null).
struct ProjectMetric {
  // Also the JSON key, written there without escaping, so it must stay plain letters, digits and
  // underscores.
  const char* Name;  // without the prefix
  const char* Type;
  const char* Help;
  // A plain function pointer, so a row's lambda may capture nothing and must return exactly this
  // type. The text goes into the JSON unquoted and has to be a valid number there.
  std::optional<std::string> (*Value)(const TzeProjectRunRecord&);
};

// Zero and negative times count as unknown; passed on as they are, they would read as dates in
// 1970 or earlier.
std::optional<std::string> KnownTime(double unix_seconds) {
  if (unix_seconds <= 0) return std::nullopt;
  return DecimalText(unix_seconds);
}

const ProjectMetric kProjectMetrics[] = {
    {"last_attempt_timestamp_seconds", "gauge",
     "When the project's last run began (left out while none is known).",
     [](const TzeProjectRunRecord& r) { return KnownTime(r.LastAttemptUnix); }},
    {"last_success_timestamp_seconds", "gauge",
     "When the project was last synchronised (left out while none is known).",
     [](const TzeProjectRunRecord& r) { return KnownTime(r.LastSuccessUnix); }},
    {"last_change_timestamp_seconds", "gauge",
     "When a run last carried out tasks for the project (left out while none is known).",
     [](const TzeProjectRunRecord& r) { return KnownTime(r.LastChangeUnix); }},
    {"last_attempt_success", "gauge", "1 when the project's last attempt succeeded, else 0.",
     [](const TzeProjectRunRecord& r) -> std::optional<std::string> {
       // A project never attempted gives 0 just as a failed one does: LastAttemptUnix 0 with
       // Failed false yields "0". The missing last_attempt_timestamp_seconds tells the two apart.
       return std::string(r.LastAttemptUnix > 0 && !r.Failed ? "1" : "0");
     }},
    {"last_run_duration_seconds", "gauge", "How long the project's last attempt took.",
     [](const TzeProjectRunRecord& r) -> std::optional<std::string> {
       return DecimalText(r.Last.Seconds);
     }},
    {"last_run_files", "gauge", "Tasks (files) the project's last attempt carried out.",
     [](const TzeProjectRunRecord& r) -> std::optional<std::string> {
       return Count(static_cast<uint64_t>(r.Last.Files));
     }},
    {"last_run_bytes", "gauge", "Bytes the project's last attempt received (task list and files).",
     [](const TzeProjectRunRecord& r) -> std::optional<std::string> {
       return Count(r.Last.Bytes);
     }},
    {"files_written_total", "counter", "Tasks (files) carried out for the project since the start.",
     [](const TzeProjectRunRecord& r) -> std::optional<std::string> {
       return Count(r.FilesTotal);
     }},
    {"received_bytes_total", "counter",
     "Bytes received for the project since the start (task lists and files).",
     [](const TzeProjectRunRecord& r) -> std::optional<std::string> {
       return Count(r.BytesTotal);
     }},
};

}  // namespace

// Reads its sources one after another, so values of different origin may be a moment apart.
// Project records and run totals come from a single Read of the history and so from the same
// snapshot.
TzeStatusValues CollectStatus(const TdmDefaultZelmoraC& module) {
  TzeStatusValues values;
  const TzeRunHistorySnapshot history = module.RunHistory.Read();
  std::set<std::string> seen;
  const TzeSettings settings = module.Settings();
  for (const TzeProject& project : settings.Projects) {
    // Names A, B, A in the settings give A, B. A repeated name would otherwise yield two samples
    // with identical labels, which the Prometheus format does not allow.
    if (!seen.insert(project.Name).second) continue;
    TzeProjectRunRecord record;
    // A project without a kept record is still listed, with its name and default values. The
    // settings decide who appears: a record whose name is no longer configured is passed over.
    record.Project = project.Name;
    for (const TzeProjectRunRecord& kept : history.Projects) {
      if (kept.Project == project.Name) {
        record = kept;
        break;
      }
    }
    values.Projects.push_back(std::move(record));
  }
  values.NewestRun = history.NewestRun;
  values.RunsSucceeded = history.RunsSucceeded;
  values.RunsFailed = history.RunsFailed;
  values.TasksFailed = history.TasksFailed;
  values.FailedLogins = module.WebAccess ? module.WebAccess->FailedLogins() : 0;
  values.EventLogEntries = module.EventLog->Count();
  values.EventLogBytes = module.EventLog->TextBytes();
  values.ResidentMemoryBytes = ResidentMemoryBytes();
  values.RunInProgress = module.Running.load() || module.Progress.Active();
  values.Version = ZELMORA_VERSION;
  // It never changes: read from the kernel once, not at every scrape.
  static const double process_start = ProcessStartUnix();
  // The static is initialised by the first caller; threads arriving meanwhile wait for it and get
  // the finished value.
  values.ProcessStartUnix = process_start;
  values.PollIntervalSeconds = module.PollIntervalSeconds();
  values.NextRunUnix = module.NextRunUnix.load();
  return values;
}

std::string MetricsPage(const TzeStatusValues& values) {
  TzeMetricsText text;
  text.Family("zelmora_build_info", "gauge", "The client's version, in the label; always 1.");
  text.Sample("zelmora_build_info", {{"version", values.Version}}, "1");
  // The metric is the outer loop because the text format wants all samples of one name together:
  // projects A and B give last_run_files for A and B, then last_run_bytes for A and B. StatusJson
  // nests the loops the other way.
  for (const ProjectMetric& metric : kProjectMetrics) {
    const std::string name = std::string("zelmora_") + metric.Name;
    text.Family(name, metric.Type, metric.Help);
    for (const TzeProjectRunRecord& project : values.Projects) {
      // Tests whether there is a value, not what it is: the text "0" is still written as a sample.
      if (const std::optional<std::string> value = metric.Value(project)) {
        text.Sample(name, {{"project", Cp1250ToUtf8(project.Project)}}, *value);
      }
    }
  }
  text.Family("zelmora_poll_interval_seconds", "gauge",
              "Time between runs as the loop counts it; 0: runs follow each other.");
  text.Sample("zelmora_poll_interval_seconds", DecimalText(values.PollIntervalSeconds));
  text.Family("zelmora_next_run_timestamp_seconds", "gauge",
              "When the next run is planned (left out during a run and before the first).");
  if (values.NextRunUnix > 0) {
    text.Sample("zelmora_next_run_timestamp_seconds", DecimalText(values.NextRunUnix));
  }
  text.Family("zelmora_runs_total", "counter", "Runs ended since the start, by outcome.");
  text.Sample("zelmora_runs_total", {{"outcome", "success"}}, Count(values.RunsSucceeded));
  text.Sample("zelmora_runs_total", {{"outcome", "failure"}}, Count(values.RunsFailed));
  text.Family("zelmora_tasks_failed_total", "counter",
              "Tasks whose error ended a run, since the start.");
  text.Sample("zelmora_tasks_failed_total", Count(values.TasksFailed));
  text.Family("zelmora_login_failures_total", "counter",
              "Refused logins to the web administration since the start.");
  text.Sample("zelmora_login_failures_total", Count(values.FailedLogins));
  text.Family("zelmora_event_log_entries", "gauge", "Entries the event log keeps now.");
  text.Sample("zelmora_event_log_entries", Count(static_cast<uint64_t>(values.EventLogEntries)));
  text.Family("zelmora_event_log_bytes", "gauge", "Bytes of text the event log keeps now.");
  text.Sample("zelmora_event_log_bytes", Count(static_cast<uint64_t>(values.EventLogBytes)));
  text.Family("zelmora_run_in_progress", "gauge", "1 while a run is in progress, else 0.");
  text.Sample("zelmora_run_in_progress", values.RunInProgress ? "1" : "0");
  // The process_ names go without the zelmora_ prefix because they are the ones Prometheus client
  // libraries use.
  text.Family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
  text.Sample("process_resident_memory_bytes", Count(values.ResidentMemoryBytes));
  text.Family("process_start_time_seconds", "gauge",
              "Start time of the process since the Unix epoch in seconds.");
  text.Sample("process_start_time_seconds", DecimalText(values.ProcessStartUnix));
  return text.Text();
}

std::string StatusJson(const TzeStatusValues& values) {
  // Each later member brings its own leading comma, so pieces can be appended in turn.
  std::string json = "{\"build_info\":{\"version\":" + JsonString(values.Version) + "}";
  json += ",\"projects\":[";
  for (size_t at = 0; at < values.Projects.size(); ++at) {
    const TzeProjectRunRecord& project = values.Projects[at];
    json += at == 0 ? "{" : ",{";
    json += "\"project\":" + JsonString(Cp1250ToUtf8(project.Project));
    for (const ProjectMetric& metric : kProjectMetrics) {
      // An unknown time keeps its key with an unquoted null, so the project objects all have the
      // same keys.
      json += ",\"" + std::string(metric.Name) + "\":" + metric.Value(project).value_or("null");
    }
    json += ",\"last_message\":" + JsonString(Cp1250ToUtf8(project.Message)) + "}";
  }
  json += "]";
  const TzeRunRecord& run = values.NewestRun;
  // Before a run has ended both done and success are false, so success false means a failure only
  // when done is true.
  json += ",\"last_run\":{\"done\":" + std::string(run.Done ? "true" : "false") +
          ",\"success\":" + (run.Done && !run.Failed ? "true" : "false") +
          ",\"message\":" + JsonString(Cp1250ToUtf8(run.Message)) +
          ",\"duration_seconds\":" + DecimalText(run.Measure.Seconds) +
          ",\"files\":" + Count(static_cast<uint64_t>(run.Measure.Files)) +
          ",\"bytes\":" + Count(run.Measure.Bytes) + "}";
  json += ",\"runs_total\":{\"success\":" + Count(values.RunsSucceeded) +
          ",\"failure\":" + Count(values.RunsFailed) + "}";
  json += ",\"tasks_failed_total\":" + Count(values.TasksFailed);
  json += ",\"login_failures_total\":" + Count(values.FailedLogins);
  json += ",\"event_log_entries\":" + Count(static_cast<uint64_t>(values.EventLogEntries));
  json += ",\"event_log_bytes\":" + Count(static_cast<uint64_t>(values.EventLogBytes));
  json += ",\"run_in_progress\":" + std::string(values.RunInProgress ? "true" : "false");
  json += ",\"poll_interval_seconds\":" + DecimalText(values.PollIntervalSeconds);
  json += ",\"next_run_timestamp_seconds\":" +
          (values.NextRunUnix > 0 ? DecimalText(values.NextRunUnix) : std::string("null"));
  json += ",\"process_resident_memory_bytes\":" + Count(values.ResidentMemoryBytes);
  // This piece also closes the whole object, so a new member has to go before it.
  json += ",\"process_start_time_seconds\":" + DecimalText(values.ProcessStartUnix) + "}";
  return json;
}

}  // namespace zelmora
