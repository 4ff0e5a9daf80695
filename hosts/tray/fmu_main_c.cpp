#include "hosts/tray/fmu_main_c.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <exception>

#include "core/application.h"
#include "core/default_module.h"
#include "exchange/tcp_client.h"
#include "platform/cp1250.h"
#include "platform/paths.h"

namespace zelmora {

namespace {

const QString kHint = QStringLiteral("Zelmora Client 9X");
const QString kQuitNotice = QStringLiteral("Izlaz nakon završetka sinkronizacije");
const QString kIconFile = QStringLiteral(":/zelmora/zelmora.png");
constexpr int kProgressRefreshMilliseconds = 1000;
constexpr int kCutCheckMilliseconds = 200;

// The program's icon, with a badge for a state other than idle: a disc in
// the icon's upper right corner, ringed in white so that it stands out on
// any panel. The icon's own yellow dot sits in the lower right corner and
// stays in sight.
QIcon StateIcon(TfmMain::TTrayState state) {
  if (state == TfmMain::TTrayState::Idle) return QIcon(kIconFile);
  QPixmap pixmap(kIconFile);
  const qreal side = pixmap.width();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, side / 16));
  painter.setBrush(state == TfmMain::TTrayState::Running ? QColor(40, 170, 70)
                                                         : QColor(215, 40, 40));
  painter.drawEllipse(QRectF(side * 0.52, side * 0.03, side * 0.44, side * 0.44));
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

TfmMain::TfmMain(TrayOptions options)
    : JvTrayIcon1(new QSystemTrayIcon(this)),
      PopupMenu1(new QMenu(this)),
      Exit1(new QAction(QStringLiteral("Quit"), this)),
      Configure1(new QAction(QStringLiteral("Configure"), this)),
      options_(std::move(options)) {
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
  SetToolTip(kHint);
  JvTrayIcon1->setContextMenu(PopupMenu1);
  connect(JvTrayIcon1, &QSystemTrayIcon::activated, this, &TfmMain::IconActivated);
  JvTrayIcon1->show();

  progress_timer_.setInterval(kProgressRefreshMilliseconds);
  connect(&progress_timer_, &QTimer::timeout, this, [this] { ShowProgress(); });
  cut_timer_.setInterval(kCutCheckMilliseconds);
  connect(&cut_timer_, &QTimer::timeout, this, [] {
    if (TzeTCPClient* client = ActiveTCPClient.load()) client->CutAtDeadline();
  });
}

// The loop goes first (it uses the module and queues calls into this form),
// then the module, before the icon and menu (children of the form).
TfmMain::~TfmMain() {
  if (loop_.joinable()) {
    Application().Terminate();
    loop_.join();
  }
  Module.reset();
}

void TfmMain::StartClient() {
  if (!Module) {
    auto module = std::make_unique<TdmDefaultZelmoraC>(this);
    client_ = module.get();
    // The user's own state folder; root's is the daemon's, whose mirrors it
    // then shares (and with them the run lock).
    client_->StateFolder = RunsAsRoot() ? SystemStateFolder() : UserStateFolder();
    // Called on the loop thread at every change of the run's phase, its end
    // included (when the run's times are already set), and as the run moves
    // on: the form reads the record on its own thread.
    client_->Progress.SetWatcher([this] {
      if (client_->Progress.Active()) run_seen_ = true;
      if (progress_queued_.exchange(true)) return;
      QMetaObject::invokeMethod(
          this, [this] { ShowProgress(); }, Qt::QueuedConnection);
    });
    Module = std::move(module);
  }
  bool started = true;
  Module->Start(nullptr, started);
  if (!started || loop_.joinable()) return;
  loop_ = std::thread([this] {
    bool failed = false;
    std::string message;
    try {
      Module->Execute(nullptr);
    } catch (const std::exception& e) {
      failed = true;
      message = e.what();
    }
    QMetaObject::invokeMethod(
        this, [this, failed, message] { LoopEnded(failed, message); }, Qt::QueuedConnection);
  });
}

void TfmMain::LoopEnded(bool failed, const std::string& message) {
  loop_.join();
  progress_timer_.stop();
  cut_timer_.stop();
  if (failed) Application().ShowException(message);
  QCoreApplication::exit(failed ? 1 : 0);
}

void TfmMain::ShowProgress() {
  progress_queued_ = false;
  if (!client_) return;
  const bool active = client_->Progress.Active();
  // A run that began and ended before this call still shows as one.
  if (run_seen_.exchange(false) && !active) ShowState(TTrayState::Running);
  if (active) {
    ShowState(TTrayState::Running);
    if (!progress_timer_.isActive()) progress_timer_.start();
  }
  std::string line = client_->Progress.Line();
  if (!active) {
    progress_timer_.stop();
    const bool failed = client_->LastAttempt.load() > client_->LastSuccess.load();
    ShowState(failed ? TTrayState::Failed : TTrayState::Idle);
    // Failed: the tooltip says why, as the system log would.
    if (failed) line = client_->RunHistory.Read().NewestRun.Message;
  }
  if (line.empty()) {
    SetToolTip(kHint);
    return;
  }
  QString text = QString::fromStdString(Cp1250ToUtf8(line));
  if (quitting_) {
    StartQuitGrace();
    text = kQuitNotice + QStringLiteral(" - ") + text;
  }
  SetToolTip(text);
}

void TfmMain::ShowState(TTrayState state) {
  if (state == state_) return;
  state_ = state;
  JvTrayIcon1->setIcon(StateIcon(state));
  if (options_.icon_shown) options_.icon_shown(StateName(state));
}

void TfmMain::SetToolTip(const QString& text) {
  if (text == JvTrayIcon1->toolTip()) return;
  JvTrayIcon1->setToolTip(text);
  if (options_.tool_tip_shown) options_.tool_tip_shown(JvTrayIcon1->toolTip());
}

void TfmMain::StartQuitGrace() {
  if (cut_timer_.isActive()) return;
  // The deadline shortens every network wait from now on; the timer ends a
  // wait that began before it, once it has passed.
  if (TzeTCPClient* client = ActiveTCPClient.load()) {
    client->SetDeadline(TzeTCPClient::Clock::now() + options_.quit_network_grace);
  }
  cut_timer_.start();
}

void TfmMain::Configure1Click() {
  if (Module) Module->Configure();
}

void TfmMain::Exit1Click() { close(); }

void TfmMain::closeEvent(QCloseEvent* event) {
  Application().Terminate();
  quitting_ = true;
  ShowProgress();  // a run in progress gets the grace and the notice
  event->accept();
}

void TfmMain::IconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) Configure1->trigger();
}

}  // namespace zelmora
