#include "hosts/tray/fmu_main_c.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>

#include "core/application.h"
#include "core/default_module.h"
#include "platform/cp1250.h"
#include "platform/paths.h"

namespace zelmora {

namespace {

const QString kHint = QStringLiteral("Zelmora Client 9X");
const QString kIconFile = QStringLiteral(":/zelmora/zelmora.png");

// The program's icon, with a badge for a state other than idle: a disc over
// the icon's lower right corner, ringed in white so that it stands out on
// any panel.
QIcon StateIcon(TfmMain::TTrayState state) {
  if (state == TfmMain::TTrayState::Idle) return QIcon(kIconFile);
  QPixmap pixmap(kIconFile);
  const qreal side = pixmap.width();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, side / 16));
  painter.setBrush(state == TfmMain::TTrayState::Running ? QColor(40, 170, 70)
                                                         : QColor(215, 40, 40));
  painter.drawEllipse(QRectF(side * 0.5, side * 0.5, side * 0.46, side * 0.46));
  painter.end();
  return QIcon(pixmap);
}

const char* StateName(TfmMain::TTrayState state) {
  switch (state) {
    case TfmMain::TTrayState::Running:
      return "running";
    case TfmMain::TTrayState::Failed:
      return "failed";
    case TfmMain::TTrayState::Idle:
      break;
  }
  return "idle";
}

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

  JvTrayIcon1->setIcon(StateIcon(TTrayState::Idle));
  // Tests read the tooltips and the icons' names back from these files, a
  // line each.
  if (const char* log = std::getenv("ZELMORA_TEST_TOOLTIP_LOG")) {
    tool_tip_log_ = QString::fromLocal8Bit(log);
  }
  if (const char* log = std::getenv("ZELMORA_TEST_ICON_LOG")) {
    icon_log_ = QString::fromLocal8Bit(log);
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
    TdmDefaultZelmoraC& client = *module;
    // The user's own state folder; root's is the daemon's, whose mirrors it
    // then shares (and with them the run lock).
    client.StateFolder = RunsAsRoot() ? SystemStateFolder() : UserStateFolder();
    // Called on every change of the run's phase, its end included (when the
    // run's times are already set), and as the run moves on.
    client.Progress.SetWatcher([this, &client] {
      if (client.Progress.Active()) {
        ShowState(TTrayState::Running);
      } else {
        ShowState(client.LastAttempt.load() > client.LastSuccess.load() ? TTrayState::Failed
                                                                        : TTrayState::Idle);
      }
      ShowProgress(client.Progress.Line());
    });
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

void TfmMain::ShowState(TTrayState state) {
  if (state == state_) return;
  state_ = state;
  JvTrayIcon1->setIcon(StateIcon(state));
  if (icon_log_.isEmpty()) return;
  QFile log(icon_log_);
  if (log.open(QIODevice::Append)) log.write(QByteArray(StateName(state)) + "\n");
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
