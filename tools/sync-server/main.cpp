// zelmora-sync-server --root DIR [--port 1974] [--bind 127.0.0.1]
//                     [--idle-timeout 60]
//
// The reference synchronisation server: every sub-folder of DIR is a
// project. Prints "listening on ADDRESS:PORT" on stdout once it accepts
// clients (with --port 0 the port is a free one), logs to stderr, and stops
// on SIGINT or SIGTERM. --help says what else it does.
#include <malloc.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/integer_text.h"
#include "platform/locale_formats.h"
#include "platform/mutex.h"
#include "tools/sync-server/sync_server.h"

namespace {

constexpr const char* kUsage =
    "usage: zelmora-sync-server --root DIR [--port 1974] [--bind 127.0.0.1]\n"
    "                           [--idle-timeout SECONDS]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Help() {
  std::cout << kUsage
            << "\n"
               "The reference synchronisation server, for trials: every sub-folder of DIR\n"
               "is a project of that name. Files are served from below their project's\n"
               "folder only (a link leading outside it is refused), and names a client\n"
               "could not carry (a blank at either end, a control character) are left\n"
               "out of the scan and refused.\n"
               "\n"
               "  --root DIR              the projects' folder\n"
               "  --port PORT             TCP port (default 1974; 0: a free one)\n"
               "  --bind ADDRESS          IPv4 address to listen on (default 127.0.0.1)\n"
               "  --idle-timeout SECONDS  drop a client that sends or takes nothing for\n"
               "                          this long (default 60)\n"
               "  --help                  this text\n"
               "  --version               the version\n"
               "\n"
               "At most 64 clients are served at a time; one more gets the line\n"
               "\"421 Too many connections, try again later\" and is closed.\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A sync of a large project builds and drops trees of hundreds of
  // thousands of small objects on a client's thread: let its heap grow in
  // large steps and keep what it freed for the next sync, instead of a
  // system call and fresh page faults for every few hundred kilobytes.
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  std::string root;
  std::string bind = "127.0.0.1";
  int32_t port = 1974;
  int32_t idle_seconds = 60;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help") return Help();
    if (option == "--version") {
      std::cout << "zelmora-sync-server " ZELMORA_VERSION "\n";
      return 0;
    }
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (option == "--root") {
      root = value;
    } else if (option == "--bind") {
      bind = value;
    } else if (option == "--idle-timeout") {
      idle_seconds = zelmora::StrToIntDef(value, -1);
      if (idle_seconds < 1) return Usage();
    } else if (option == "--port") {
      port = zelmora::StrToIntDef(value, -1);
      if (port < 0 || port > 65535) return Usage();
    } else {
      return Usage();
    }
  }
  if (root.empty()) return Usage();
  std::optional<std::string> root_text = zelmora::Utf8ToCp1250(root);
  if (!root_text) {
    std::cerr << "the root folder's name has no Windows-1250 form: " << root << "\n";
    return 2;
  }
  zelmora::LoadLocaleFormats();

  // Signals are taken by sigwait below; every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  zelmora::Mutex log_lock;  // one line at a time on standard error
  auto log = [&](const std::string& line) {
    zelmora::MutexLock guard(log_lock);
    std::cerr << line << std::endl;
  };
  try {
    zelmora::SyncServer server(*root_text, bind, static_cast<uint16_t>(port), log, {},
                               std::chrono::seconds(idle_seconds));
    server.Start();
    std::cout << "listening on " << bind << ":" << server.Port() << std::endl;
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    log(std::string("stopping on ") + strsignal(signal_number));
    server.Stop();
  } catch (const zelmora::Exception& e) {
    std::cerr << zelmora::Cp1250ToUtf8(e.Message()) << "\n";
    return 1;
  }
  return 0;
}
