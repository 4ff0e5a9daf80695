// zelmora_web_test_host: a client module with its web administration, for the
// browser test.
// Usage: zelmora_web_test_host <work folder> [seed entries [server port [project...]]]
// The configuration lives in the work folder and names one project "probni"
// (more when named, each in a folder of its name there; a name is XML text,
// "a &lt;b&gt;" for "a <b>") and a
// synchronisation server on a loopback port: by default port 9, where
// nothing listens, so every run fails at once and only writes its failure to
// the event log, until the settings page names a real server. The web server takes a free
// port, printed as "PORT <n>" on standard output. Ends on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/application.h"
#include "core/default_module.h"
#include "eventlog/event_log.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "platform/paths.h"
#include "tasks/file_commands.h"
#include "web/http_server.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void OnSignal(int) { stop_requested = 1; }

// Ends the poll loop at the next tick after a signal.
class SignalledApplication : public zelmora::TzeApplication {
 public:
  bool Terminated() override { return stop_requested != 0 || TzeApplication::Terminated(); }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace zelmora;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <work folder> [seed entries [server port [project...]]]\n",
                 argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  const int seed_entries = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::string server_port = argc > 3 ? argv[3] : "9";
  std::filesystem::create_directories(work + "/common");
  std::filesystem::create_directories(work + "/projekt");
  std::string more_projects;
  for (int arg = 4; arg < argc; ++arg) {
    more_projects += std::string("<project>\r\n<name>") + argv[arg] + "</name>\r\n<path>" + work +
                     "/" + argv[arg] + "</path>\r\n</project>\r\n";
  }
  SetProgramFolderOverride(work + "/");
  SetCommonDataFolderOverride(work + "/common");
  LoadLocaleFormats();
  RegisterFileCommands();  // for a run against a real server
  {
    // Port 9 (discard) on loopback: nothing listens there, a connection is
    // refused at once.
    std::ofstream config(work + "/zeClient.xml", std::ios::binary | std::ios::trunc);
    config << "<xml>\r\n<serversettings>\r\n<serveradress>127.0.0.1</serveradress>\r\n"
              "<defaultport>"
           << server_port
           << "</defaultport>\r\n<defaultpollinterval>60</defaultpollinterval>\r\n"
              "</serversettings>\r\n<projects>\r\n<project>\r\n<name>probni</name>\r\n<path>"
           << work << "/projekt</path>\r\n</project>\r\n"
           << more_projects << "</projects>\r\n</xml>\r\n";
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  SignalledApplication application;
  SetApplication(&application);
  int status = 0;
  {
    TdmDefaultZelmoraC module(nullptr);
    for (int i = 1; i <= seed_entries; ++i) {
      module.EventLog->Add(Format(
          i % 10 == 0 ? "Probna GREŠKA broj %d: čćžšđ"_cp1250 : "Probni zapis %d: ČĆŽŠĐ"_cp1250,
          {i}));
    }
    module.ZeCHTTPServer->SetDefaultPort(0);
    try {
      bool started = true;
      module.Start(nullptr, started);
      std::printf("PORT %d\n", module.ZeCHTTPServer->ListeningPort());
      std::fflush(stdout);
      module.Execute(nullptr);  // one run at once, then polls until a signal
    } catch (const Exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      status = 1;
    }
  }
  SetApplication(nullptr);
  return status;
}
