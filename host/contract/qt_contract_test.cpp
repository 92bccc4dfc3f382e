// The window services contract on the Qt binding, in a real X display
// (qt_contract_test.sh starts one, first without and then with a tray host).
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>

#include "host/contract/window_services_contract.h"
#include "host/qt/qt_host.h"

namespace {

host::qt::QtHost& Host() {
  static host::qt::QtHost* host = new host::qt::QtHost();
  return *host;
}

QWidget* TopLevel(const std::string& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!qobject_cast<QMessageBox*>(w) && w->windowTitle() == QString::fromStdString(title))
      return w;
  return nullptr;
}

// The box open now: of the UI thread (application-modal) or of a worker.
QMessageBox* OpenBox(bool uiThreadOnly) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
      if (!uiThreadOnly || box->windowModality() == Qt::ApplicationModal) return box;
  return nullptr;
}

class QtDriver {
 public:
  host::WindowServices& Ui() { return Host(); }
  long long NowMs() { return host::contract::RealMs(); }
  bool PumpUntil(const std::function<bool()>& done, int ms) {
    const long long start = host::contract::RealMs();
    for (;;) {
      if (done()) return true;
      if (host::contract::RealMs() - start >= ms) return done();
      Host().WaitHandlingEvents(5);
    }
  }
  void Click(const std::string& window, const std::string&) {
    QWidget* w = TopLevel(window);
    if (!w) return ADD_FAILURE() << "no window " << window;
    for (auto* button : w->findChildren<QPushButton*>())
      if (button->text() == QString::fromUtf8(host::contract::kButtonText)) return button->click();
    ADD_FAILURE() << "no button in " << window;
  }
  void SystemClose(const std::string& window) {
    if (QWidget* w = TopLevel(window)) w->close();  // what the window manager's close asks
  }
  bool Shown(const std::string& window) {
    QWidget* w = TopLevel(window);
    return w && w->isVisible();
  }
  bool TrayAvailable() {
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // The run with a tray host must not pass through the case without one.
    if (std::getenv("RB_CONTRACT_EXPECT_TRAY")) {
      EXPECT_TRUE(available);
    }
    return available;
  }
  // An XEmbed tray (the tray host here) reports a double-click.
  void ActivateTray() { Host().ReportTrayActivation(QSystemTrayIcon::DoubleClick); }
  host::Rect WorkArea() {
    const QRect r = QGuiApplication::primaryScreen()->availableGeometry();
    return {r.left(), r.top(), r.width(), r.height()};
  }
  bool BoxOpen() { return OpenBox(false) != nullptr; }
  void AnswerBox(int answer) {
    QMessageBox* box = OpenBox(false);
    if (!box) return ADD_FAILURE() << "no box to answer";
    const auto button = answer == host::kMsgYes  ? QMessageBox::Yes
                        : answer == host::kMsgNo ? QMessageBox::No
                                                 : QMessageBox::Ok;
    box->button(button)->click();
  }
  void DuringNextUiBox(std::function<bool()> step) {
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
      if (OpenBox(true) && step()) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start(5);
  }
};

}  // namespace

namespace host::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, WindowServicesContract, QtDriver);
}  // namespace host::contract
