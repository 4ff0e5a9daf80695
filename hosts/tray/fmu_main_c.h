// TfmMain: the tray program's hidden main form. It carries the
// notification-area icon with its two-item menu ("Quit", then "Configure",
// the default item) and owns the client module. Everything here runs on the
// user-interface thread, the module's whole poll loop included: while a
// synchronisation runs, the icon does not react, but its tooltip shows the
// run's progress line, renewed about once a second. The icon itself shows
// the state: idle, a run in progress, or the newest run failed.
#pragma once

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>
#include <string>

#include "core/component.h"
#include "core/custom_module.h"

namespace zelmora {

class TfmMain : public QWidget, public TComponent {
  Q_OBJECT

 public:
  // Creates the menu and shows the icon.
  TfmMain();
  ~TfmMain() override;

  // Creates the module (unless there is one), starts it (the HTTP server
  // listens) and runs it: the first synchronisation, then the application's
  // poll loop, which returns once the program has been asked to quit. Errors
  // of the start and of the run leave to the caller.
  void StartClient();

  // The icon's tooltip: the run's progress line; after a failed run, its
  // error with where it happened; or the program's hint when it is empty. Called by the run itself
  // (the progress record's watcher), so Qt gets to paint here: window-system input stays queued
  // until the run has ended, so no menu action runs inside a run.
  void ShowProgress(const std::string& line);

  // The icon for the client's state. Idle is the program's own icon; the
  // other two carry a coloured badge in its corner (running green, failed
  // red). The tooltip is not touched.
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
  void SetToolTip(const QString& text);

  bool painting_ = false;  // inside ShowProgress's event handling
  QString tool_tip_log_;   // ZELMORA_TEST_TOOLTIP_LOG: every tooltip, a line each
  QString icon_log_;       // ZELMORA_TEST_ICON_LOG: every icon shown, its name a line each
  TTrayState state_ = TTrayState::Idle;
};

}  // namespace zelmora
