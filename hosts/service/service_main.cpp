#include "hosts/service/service_main.h"

#include <memory>

#include "core/config_places.h"
#include "core/default_module.h"
#include "hosts/service/config_check.h"
#include "hosts/service/daemon_application.h"
#include "hosts/service/one_shot_run.h"
#include "hosts/service/progress_reporter.h"
#include "hosts/service/service_installer.h"
#include "hosts/service/service_switches.h"
#include "hosts/service/service_unit.h"
#include "hosts/service/stop_grace.h"
#include "hosts/service/usv_zelmora_c.h"
#include "hosts/service/web_password.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/locale_formats.h"
#include "platform/paths.h"
#include "platform/program_file.h"
#include "platform/signals.h"
#include "platform/syslog.h"
#include "tasks/file_commands.h"
#include "web/web_users.h"

namespace zelmora {
namespace {

// sysexits.h's EX_CONFIG: the unit's RestartPreventExitStatus names it.
constexpr int kExitConfigError = 78;

}  // namespace

int ServiceMain(int argc, char** argv, const ServiceHostOptions& options) {
  const ServiceSwitches switches = ParseServiceSwitches(argc, argv);
  if (std::optional<int> status = RunInformationSwitches(switches)) return *status;
  RegisterFileCommands();
  LoadLocaleFormats();
  if (switches.CheckConfig) return RunConfigCheck(switches.ConfigFile);
  if (switches.Password || switches.NoPassword) {
    // Beside the configuration file root's daemon reads; run by another
    // user, among that user's own files, where the desktop program run by
    // that user reads them (whose folder it then makes). No module is made:
    // the configuration is not needed, and may not be readable by the user.
    const TzeConfigPlaces places = FindConfigPlaces(!RunsAsRoot());
    return RunWebPasswordSwitch(switches, places.AccessFolder() + "/" + kWebUsersFileName,
                                places.MakeFolder);
  }
  if (switches.Once) return RunOnce();
  OpenSystemLog(kServiceName);
  TDaemonApplication application;
  SetApplication(&application);

  const bool installing = switches.Install || switches.Uninstall;
  // Before the module exists, so that a stop while it loads is kept.
  if (!installing) InstallControlSignals();

  int status;
  {
    TTumelZelmoraC service(
        [](TComponent* owner) -> std::unique_ptr<TdmCustomZelmoraC> {
          return std::make_unique<TdmDefaultZelmoraC>(owner);
        },
        [](TdmCustomZelmoraC& module) {
          auto* client = dynamic_cast<TdmDefaultZelmoraC*>(&module);
          return client ? client->LastMessage() : std::string();
        },
        options.stop_grace);
    if (installing) {
      status = RunServiceInstallation(switches, ProgramFilePath(), options.units);
    } else if (auto* loaded = dynamic_cast<TdmDefaultZelmoraC*>(service.Module());
               loaded && loaded->CreationLoadFailed()) {
      // Reported by the module (system log and standard error); a daemon
      // running on defaults instead of the admin's file would look healthy.
      status = kExitConfigError;
    } else {
      auto* client = dynamic_cast<TdmDefaultZelmoraC*>(service.Module());
      // Stopped before the service, and with it the module, is destroyed.
      std::unique_ptr<TProgressReporter> reporter;
      if (client) {
        client->StateFolder = SystemStateFolder();
        reporter = std::make_unique<TProgressReporter>([client] { return client->Progress.Line(); },
                                                       [client] { return client->LastMessage(); },
                                                       [] { return StopGrace::Notice(); },
                                                       StandardErrorIsTerminal());
      }
      status = service.Run();
    }
  }
  SetApplication(nullptr);
  return status;
}

}  // namespace zelmora
