// zelmora-sync-bench-client --port P --project NAME --dir DIR [--host 127.0.0.1]
//
// Benchmark driver: creates the client module with one project, runs one
// synchronisation and prints the event log (UTF-8). Exit status 0 when the
// run went through. The module reads no configuration file (the program and
// common data folders point at an empty scratch folder).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/default_module.h"
#include "core/projects.h"
#include "eventlog/event_log.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/integer_text.h"
#include "platform/locale_formats.h"
#include "platform/paths.h"
#include "tasks/file_commands.h"

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", project, dir;
  int32_t port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--host")
      host = value;
    else if (option == "--port")
      port = zelmora::StrToIntDef(value, 0);
    else if (option == "--project")
      project = value;
    else if (option == "--dir")
      dir = value;
  }
  if (port == 0 || project.empty() || dir.empty()) {
    std::cerr << "usage: zelmora-sync-bench-client --port P --project NAME --dir DIR\n";
    return 2;
  }
  char scratch[] = "/tmp/zelmora-bench-client-XXXXXX";
  if (!mkdtemp(scratch)) return 2;
  zelmora::SetProgramFolderOverride(std::string(scratch) + "/");
  zelmora::SetCommonDataFolderOverride(scratch);
  zelmora::LoadLocaleFormats();
  zelmora::RegisterFileCommands();

  bool ok;
  {
    zelmora::TdmDefaultZelmoraC module(nullptr);
    zelmora::TzeSettings settings = module.Settings();
    settings.Projects = {{*zelmora::Utf8ToCp1250(project), *zelmora::Utf8ToCp1250(dir)}};
    settings.Server = host;
    settings.Port = port;
    module.ApplySettings(std::move(settings));
    module.Synchronize();
    ok = module.LastSuccess > 0;
    for (int i = module.EventLog->Count() - 1; i >= 0; --i) {
      std::cout << zelmora::Cp1250ToUtf8(module.EventLog->Items(i).Text) << "\n";
    }
  }
  std::filesystem::remove_all(scratch);
  return ok ? 0 : 1;
}
