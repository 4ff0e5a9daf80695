// The progress reporter against a real notify socket of the test's own: a run
// in progress gives STATUS= lines with its progress, its end gives the
// newest event again.
#include "hosts/service/progress_reporter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "exchange/run_progress.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_DGRAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  bool Bound() const { return bound_; }
  // The next datagram, or empty text after five seconds.
  std::string Next() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return {};
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(ProgressReporterTest, StatusLinesDuringARunAndTheOutcomeAfterIt) {
  testing::TempFolder folder;
  NotifySocket socket(folder / "notify");
  ASSERT_TRUE(socket.Bound());
  TzeRunProgress progress;
  progress.Begin(1);
  progress.Project(0, "demo");
  progress.Tasks(100000);
  for (int i = 0; i < 12345; ++i) progress.TaskDone();
  {
    TProgressReporter reporter(
        [&] { return progress.Line(); },
        [] { return std::string("Sinkronizacija projekta demo završena"_cp1250); },
        [] { return std::string(); }, false, std::chrono::milliseconds(50));
    const std::string during = socket.Next();
    EXPECT_EQ(
        during.rfind("STATUS=Sinkronizacija projekta demo: 12.345 od 100.000 izmjena, 0 B", 0), 0u)
        << during;
    progress.End();
    // Lines sent before the end was seen may still come; the outcome follows.
    std::string line;
    do line = socket.Next();
    while (!line.empty() && line.rfind("STATUS=Sinkronizacija projekta demo:", 0) == 0);
    EXPECT_EQ(line,
              "STATUS=Sinkronizacija projekta demo zavr\xc5\xa1"
              "ena");
  }
}

// While a stop waits for the run, the notice leads every status line: from
// the first line that has it on, no line of the progress alone comes, so
// the two texts never take turns; when the run ends the outcome follows.
TEST(ProgressReporterTest, AStopNoticeLeadsTheProgressLineInsteadOfTakingTurnsWithIt) {
  testing::TempFolder folder;
  NotifySocket socket(folder / "notify");
  ASSERT_TRUE(socket.Bound());
  TzeRunProgress progress;
  progress.Begin(1);
  progress.Project(0, "demo");
  progress.Tasks(10);
  std::atomic<bool> stop_waits{false};
  {
    TProgressReporter reporter(
        [&] { return progress.Line(); }, [] { return std::string("Prekinuta veza"); },
        [&] { return std::string(stop_waits ? "Završava se sinkronizacija"_cp1250 : ""); }, false,
        std::chrono::milliseconds(20));
    EXPECT_EQ(socket.Next().rfind("STATUS=Sinkronizacija projekta demo: 0 od 10 izmjena", 0), 0u);
    stop_waits = true;
    // The status line reaches systemd in UTF-8.
    const std::string with_notice = Cp1250ToUtf8(
        "STATUS=Završava se sinkronizacija - Sinkronizacija projekta demo: 0 od 10 izmjena"_cp1250);
    std::string line;
    do line = socket.Next();
    while (line.rfind("STATUS=Sinkronizacija projekta demo:", 0) == 0);
    EXPECT_EQ(line.rfind(with_notice, 0), 0u) << line;
    for (int i = 0; i < 10; ++i) {
      line = socket.Next();
      EXPECT_EQ(line.rfind(with_notice, 0), 0u) << line;
    }
    progress.End();
    stop_waits = false;
    do line = socket.Next();
    while (line.rfind(with_notice, 0) == 0);
    EXPECT_EQ(line, "STATUS=Prekinuta veza");
  }
}

}  // namespace
}  // namespace zelmora
