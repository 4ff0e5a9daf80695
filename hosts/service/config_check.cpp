#include "hosts/service/config_check.h"

#include <string_view>
#include <vector>

#include "core/application.h"
#include "core/default_module.h"
#include "core/service.h"
#include "eventlog/event_log.h"
#include "platform/console.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/croatian_count.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelmora {

namespace {

// The owner of the checked module: a service, so that the module finds the
// file as the daemon does. Nothing runs, so nothing is logged or waited for.
class CheckingService : public TzeService {
 public:
  void LogMessage(const std::string&, int, int, int) override {}
  bool Terminated() override { return true; }
  void Sleep(int) override {}
  void HandlePendingWork() override {}
};

// The module reports a failed load to the application; the check prints it
// itself, once.
class QuietApplication : public TzeApplication {
 public:
  void ShowException(const std::string&) override {}
};

// Entries of the load that an admin should read: a value not taken, a
// missing file, a file read as UTF-8.
bool IsNote(std::string_view text) {
  return StartsWithText(text, "Neispravan") || StartsWithText(text, "Konfiguracijska datoteka");
}

// The file could not be opened at all: said in our words, with the system's
// reason.
std::string CannotOpen(const std::string& path, int error_number) {
  return Format("Konfiguracijsku datoteku %s nije moguće otvoriti: %s"_cp1250,
                {Utf8ToCp1250Lossy(path), Utf8ToCp1250Lossy(SystemErrorText(error_number))});
}

// What the file holds that a start would take without a word of complaint
// but that no admin means; with no file, that a run has no server. Each
// line names the file.
TzeConfigProblems Problems(TdmDefaultZelmoraC& module) {
  const std::string path = module.ConfigFileName();
  const std::string shown = Utf8ToCp1250Lossy(path);
  TzeConfigProblems problems = module.ConfigProblems();
  if (problems.Count == 0 && !FileExists(path) && module.Settings().Server.empty()) {
    problems = {{"Adresa sinkronizacijskog servera nije postavljena"}, 1};
  }
  for (std::string& problem : problems.Listed) problem = shown + ": " + problem;
  return problems;
}

void PrintSettings(TdmDefaultZelmoraC& module, bool sound) {
  const TtuEventLog& log = *module.EventLog;
  for (int32_t i = log.Count() - 1; i >= 0; --i) {
    if (IsNote(log.Items(i).Text)) WriteStandardOutput("Napomena: " + log.Items(i).Text);
  }
  WriteStandardOutput("Konfiguracijska datoteka: " + Utf8ToCp1250Lossy(module.ConfigFileName()));
  const TzeSettings settings = module.Settings();
  WriteStandardOutput("Poslužitelj: "_cp1250 + settings.Server);
  WriteStandardOutput(Format("Port: %d", {settings.Port}));
  WriteStandardOutput(Format("HTTP port: %d", {settings.HTTPPort()}));
  WriteStandardOutput(Format("Interval (min): %d", {settings.PollInterval}));
  if (settings.PollInterval <= 0) {
    WriteStandardOutput("Napomena: " + Format(NoPauseNoteFormat(), {settings.PollInterval}));
  }
  for (const TzeProject& project : settings.Projects) {
    WriteStandardOutput("Projekt: " + project.Name + " -> " + project.Path);
  }
  if (sound) WriteStandardOutput("Konfiguracija je ispravna");
}

}  // namespace

int RunConfigCheck(const std::string& file) {
  if (!file.empty()) {
    // A file named on the command line must be there; the location rule's
    // file may be missing (a start then uses the defaults).
    if (int error = ReadableFileError(file)) {
      WriteStandardError(CannotOpen(file, error));
      return 1;
    }
  }
  QuietApplication quiet;
  SetApplication(&quiet);
  int status = 0;
  {
    CheckingService service;
    TdmDefaultZelmoraC module(&service, file);
    if (module.CreationLoadFailed()) {
      const int error = ReadableFileError(module.ConfigFileName());
      WriteStandardError(error ? CannotOpen(module.ConfigFileName(), error)
                               : module.CreationLoadError());
      status = 1;
    } else {
      const TzeConfigProblems problems = Problems(module);
      PrintSettings(module, problems.Count == 0);
      for (const std::string& problem : problems.Listed) WriteStandardError(problem);
      if (problems.Count > 0) {
        WriteStandardError("Konfiguracija nije ispravna: " +
                           CroatianCount(static_cast<int64_t>(problems.Count), kErrorsNoun));
        status = 1;
      }
    }
  }
  SetApplication(nullptr);
  return status;
}

}  // namespace zelmora
