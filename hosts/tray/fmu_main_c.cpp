#include "hosts/tray/fmu_main_c.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <cstdlib>

#include "core/application.h"
#include "core/default_module.h"
#include "platform/cp1250.h"

namespace zelmora {

namespace {

const QString kHint = QStringLiteral("Zelmora Client 9X");

}  // namespace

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
  // Tests read the tooltips back from this file, a line each.
  if (const char* log = std::getenv("ZELMORA_TEST_TOOLTIP_LOG")) {
    tool_tip_log_ = QString::fromLocal8Bit(log);
  }
  SetToolTip(kHint);
  JvTrayIcon1->setContextMenu(PopupMenu1);
  connect(JvTrayIcon1, &QSystemTrayIcon::activated, this, &TfmMain::IconActivated);
  JvTrayIcon1->show();
}

// The module goes before the icon and menu (children of the form).
TfmMain::~TfmMain() { Module.reset(); }

void TfmMain::StartClient() {
  if (!Module) {
    auto module = std::make_unique<TdmDefaultZelmoraC>(this);
    TzeRunProgress& progress = module->Progress;
    progress.SetWatcher([this, &progress] { ShowProgress(progress.Line()); });
    Module = std::move(module);
  }
  bool started = true;
  Module->Start(nullptr, started);
  if (started) Module->Execute(nullptr);
}

void TfmMain::ShowProgress(const std::string& line) {
  SetToolTip(line.empty() ? kHint : QString::fromStdString(Cp1250ToUtf8(line)));
  if (painting_) return;
  painting_ = true;
  // Paints, and answers a tray host that reads the tooltip over D-Bus; clicks
  // and keys wait for the poll loop's next tick, as they always have.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  painting_ = false;
}

void TfmMain::SetToolTip(const QString& text) {
  if (text == JvTrayIcon1->toolTip()) return;
  JvTrayIcon1->setToolTip(text);
  if (tool_tip_log_.isEmpty()) return;
  QFile log(tool_tip_log_);
  if (log.open(QIODevice::Append)) log.write((JvTrayIcon1->toolTip() + "\n").toUtf8());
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
