#include "hosts/tray/fmu_main_c.h"

#include <QCloseEvent>
#include <QFont>
#include <QIcon>

#include "core/application.h"
#include "core/default_module.h"

namespace zelmora {

TfmMain::TfmMain()
    : JvTrayIcon1(new QSystemTrayIcon(this)),
      PopupMenu1(new QMenu(this)),
      Exit1(new QAction(QStringLiteral("Quit"), this)),
      Configure1(new QAction(QStringLiteral("Configure"), this)) {
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(QStringLiteral("Zelmora Client 9x"));

  PopupMenu1->addAction(Exit1);
  PopupMenu1->addAction(Configure1);
  // The default item: Qt shows it in bold; the double click below runs it.
  PopupMenu1->setDefaultAction(Configure1);
  QFont bold = Configure1->font();
  bold.setBold(true);
  Configure1->setFont(bold);
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(Configure1, &QAction::triggered, this, [this] { Configure1Click(); });

  JvTrayIcon1->setIcon(QIcon(QStringLiteral(":/zelmora/zelmora.png")));
  JvTrayIcon1->setToolTip(QStringLiteral("Zelmora Client 9X"));
  JvTrayIcon1->setContextMenu(PopupMenu1);
  connect(JvTrayIcon1, &QSystemTrayIcon::activated, this, &TfmMain::IconActivated);
  JvTrayIcon1->show();
}

// The module goes before the icon and menu (children of the form).
TfmMain::~TfmMain() { Module.reset(); }

void TfmMain::StartClient() {
  if (!Module) Module = std::make_unique<TdmDefaultZelmoraC>(this);
  bool started = true;
  Module->Start(nullptr, started);
  if (started) Module->Execute(nullptr);
}

void TfmMain::Configure1Click() {
  if (Module) Module->Configure();
}

void TfmMain::Exit1Click() { close(); }

void TfmMain::closeEvent(QCloseEvent* event) {
  Application().Terminate();
  event->accept();
}

void TfmMain::IconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) Configure1->trigger();
}

}  // namespace zelmora
