// TfmMain: the tray program's hidden main form. It carries the
// notification-area icon with its two-item menu ("Quit", then "Configure",
// the default item) and owns the client module. Everything here runs on the
// user-interface thread, the module's whole poll loop included: while a
// synchronisation runs, the icon does not react.
#pragma once

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>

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
};

}  // namespace zelmora
