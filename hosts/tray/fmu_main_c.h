// TfmMain: the tray program's hidden main form. It carries the
// notification-area icon with its two-item menu ("Quit", then "Configure",
// the default item) and owns the client module.
//
// Threads: the form, the icon and the menu live on the user-interface
// thread, which runs Qt's event loop all the time; the module's poll loop,
// with every synchronisation, runs on a thread of its own (the loop thread),
// so the icon, its menu and its tooltip answer during a run. The two meet
// only in what is safe from any thread: the termination flag (Quit), the
// run's progress record and times (read here for the tooltip and the icon),
// and queued calls into this form. The menu cannot start a run; runs come
// from the loop alone, so they never overlap.
//
// Quit ends the loop at its next test, after the run in progress. While it
// waits, the tooltip says so, and the run's network waits get a deadline
// (TrayOptions::quit_network_grace): past it the connection is cut and the
// run ends as after a lost connection, so a stalled server cannot hold the
// program. A file whose content was cut is not written (contents go to a
// temporary file, renamed over the target only when whole).
#pragma once

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/component.h"
#include "core/custom_module.h"

namespace zelmora {

class TdmDefaultZelmoraC;

// What the shipped program takes as fixed; the tests' build of it
// (hosts/tray/testing) shortens the grace and watches the icon.
struct TrayOptions {
  std::chrono::milliseconds quit_network_grace{30000};
  // Called on the user-interface thread with every new tooltip, and with the
  // name of every new icon ("idle", "running", "failed").
  std::function<void(const QString& text)> tool_tip_shown;
  std::function<void(const char* name)> icon_shown;
};

class TfmMain : public QWidget, public TComponent {
  Q_OBJECT

 public:
  // Creates the menu and shows the icon.
  explicit TfmMain(TrayOptions options = {});
  // Ends the loop (Quit) and waits for it before the module goes.
  ~TfmMain() override;

  // Creates the module (unless there is one), starts it (the HTTP server
  // listens; its errors leave to the caller) and starts the loop thread: the
  // first synchronisation, then the application's poll loop. Returns at
  // once; when the loop has ended, Qt's event loop is asked to end, with 1
  // when the loop raised (its message shown in the error box) and else 0.
  void StartClient();

  // The icon for the client's state. Idle is the program's own icon; the
  // other two carry a coloured badge in its upper right corner, clear of the
  // icon's own dot (running green, failed red). The tooltip is not touched.
  enum class TTrayState { Idle, Running, Failed };
  void ShowState(TTrayState state);

  // Menu actions.
  void Configure1Click();
  void Exit1Click();

  QSystemTrayIcon* JvTrayIcon1;
  QMenu* PopupMenu1;
  QAction* Exit1;
  QAction* Configure1;
  std::unique_ptr<TdmCustomZelmoraC> Module;

 protected:
  // Closing the main form asks the application to end.
  void closeEvent(QCloseEvent* event) override;

 private:
  void IconActivated(QSystemTrayIcon::ActivationReason reason);
  // The tooltip and the icon from the run's progress record: its progress
  // line (after the Quit notice while a Quit waits for the run); after a
  // failed run, its error with where it happened; or the program's hint.
  void ShowProgress();
  void SetToolTip(const QString& text);
  // After a Quit, while a run is in progress: the network deadline and its
  // cut, once.
  void StartQuitGrace();
  void LoopEnded(bool failed, const std::string& message);

  TdmDefaultZelmoraC* client_ = nullptr;  // Module, as the concrete module
  std::thread loop_;
  // Set by the loop thread's watcher when a ShowProgress call is queued,
  // cleared by that call: phase changes during a run queue one call at most.
  std::atomic<bool> progress_queued_{false};
  std::atomic<bool> run_seen_{false};  // the watcher saw a run since the last call
  QTimer progress_timer_;              // renews the tooltip (the rate) during a run
  QTimer cut_timer_;                   // after a Quit: cuts the connection past the deadline
  bool quitting_ = false;
  const TrayOptions options_;
  TTrayState state_ = TTrayState::Idle;
};

}  // namespace zelmora
