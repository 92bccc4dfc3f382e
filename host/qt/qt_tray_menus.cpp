#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <future>

#include "common/text.h"
#include "host/qt/qt_host_impl.h"

namespace host::qt {
namespace {

// Whether the session has a StatusNotifier host (a panel that shows items
// over D-Bus). Qt puts the tray icon there when it has, else into an XEmbed
// tray; the two report clicks differently.
bool StatusNotifierHostRunning() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
  if (!bus.interface()->isServiceRegistered(service).value()) return false;
  QDBusInterface watcher(service, QStringLiteral("/StatusNotifierWatcher"), service, bus);
  return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

}  // namespace

// ---- hints, boxes, tray, menus ---------------------------------------------------

void QtHost::AttachBalloonTip(const ControlRef& tip, const ControlRef& control,
                              const std::string& text) {
  impl_->Ui([&] {
    ControlRec* t = impl_->Ctl(tip);
    ControlRec* c = impl_->Ctl(control);
    if (!t || !c || !c->widget) return;
    if (t->tipFilter) {
      t->tipFilter->deleteLater();
      t->tipFilter = nullptr;
    }
    t->attachedTo = control.control;
    t->tipText = text;
    auto* filter = new TipFilter(c->widget, Q(text));
    c->widget->installEventFilter(filter);
    if (auto* view = qobject_cast<QAbstractScrollArea*>(c->widget.data()))
      view->viewport()->installEventFilter(filter);
    t->tipFilter = filter;
  });
}

void QtHost::ShowBalloonAt(const ControlRef& tip, int x, int y, const std::string& text) {
  impl_->Ui([&] {
    ControlRec* t = impl_->Ctl(tip);
    if (!t) return;
    if (!t->balloon) t->balloon = new BalloonPopup();
    t->tipText = text;
    t->balloon->ShowAt(QPoint(x, y), Q(text));
  });
}

int QtHost::MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon,
                       const std::string& title) {
  if (!impl_->OnUiThread()) {
    // A worker waits for the answer without holding the UI thread: the box
    // is an ordinary window there and every other window stays usable.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    QMetaObject::invokeMethod(
        impl_->dispatcher,
        [impl = impl_.get(), text, buttons, icon, title, answer] {
          QMessageBox* box = impl->MakeBox(text, buttons, icon, title);
          box->setAttribute(Qt::WA_DeleteOnClose);
          box->setWindowModality(Qt::NonModal);
          QObject::connect(box, &QMessageBox::finished, box,
                           [box, answer](int) { answer->set_value(Impl::BoxResult(box)); });
          box->show();
          box->raise();
          box->activateWindow();
        },
        Qt::QueuedConnection);
    return result.get();
  }
  // On the UI thread the caller is a handler waiting for the answer; the box
  // keeps the program's other windows from starting further handlers.
  std::unique_ptr<QMessageBox> box(impl_->MakeBox(text, buttons, icon, title));
  box->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  QObject::connect(box.get(), &QMessageBox::finished, &loop, &QEventLoop::quit);
  box->show();
  box->raise();
  box->activateWindow();
  impl_->EnterBox();
  loop.exec();
  impl_->LeaveBox();
  return Impl::BoxResult(box.get());
}

void QtHost::Impl::SetTrayUi(const std::string& window, Art icon, const std::string& tip) {
  if (icon == Art::None) {
    if (tray) tray->hide();
    trayArt = Art::None;
    trayTip.clear();
    trayWindow.clear();
    return;
  }
  if (!tray) {
    // Decided once, as Qt decides which kind of icon to make.
    statusNotifierTray = StatusNotifierHostRunning();
    tray = new QSystemTrayIcon(dispatcher);
    QObject::connect(tray, &QSystemTrayIcon::activated, dispatcher,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       auto w = Win(trayWindow);
                       // A StatusNotifier panel reports its activation (a
                       // left click there) as Trigger and never reports a
                       // double-click; an XEmbed tray reports both, and
                       // there a single click does nothing.
                       if (reason == QSystemTrayIcon::DoubleClick ||
                           (reason == QSystemTrayIcon::Trigger && statusNotifierTray))
                         Raise(w, "", Event::TrayDoubleClicked);
                       else if (reason == QSystemTrayIcon::Context)
                         Raise(w, "", Event::TrayRightClicked);
                     });
    // The XEmbed path shows its own balloon; the StatusNotifier path hands
    // the notice to the desktop's notification service, which reports a
    // click on it the same way.
    QObject::connect(tray, &QSystemTrayIcon::messageClicked, dispatcher,
                     [this] { Raise(Win(trayWindow), "", Event::TrayBalloonClicked); });
  }
  // The tip holds at most 62 GBK bytes, cut at a character boundary.
  const std::string gbk = common::Utf8ToGbk(tip);
  trayTip = common::GbkToUtf8(common::CutGbk(gbk, kTrayTipBytes));
  trayWindow = window;
  if (trayArt != icon) tray->setIcon(ArtIcon(icon));
  trayArt = icon;
  tray->setToolTip(Q(trayTip));
  if (!tray->isVisible()) tray->show();
}

void QtHost::ReportTrayActivation(int reason) {
  impl_->Ui([&] {
    if (impl_->tray && impl_->trayArt != Art::None)
      emit impl_->tray->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
  });
}

void QtHost::SetTrayIcon(const std::string& window, Art icon, const std::string& tip) {
  impl_->Ui([&] { impl_->SetTrayUi(window, icon, tip); });
}

void QtHost::ShowTrayBalloon(const std::string& window, const std::string& title,
                             const std::string& text) {
  impl_->Ui([&] {
    QSystemTrayIcon* tray = impl_->tray;
    if (!tray || !tray->isVisible() || impl_->trayWindow != window) return;
    ++impl_->trayMessages;
    impl_->trayMessageTitle = title;
    impl_->trayMessageText = text;
    tray->showMessage(Q(title), Q(text), QSystemTrayIcon::Information, 10000);
  });
}

void QtHost::PopupMenu(const std::string& window, const std::string& menu) {
  impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w) return;
    auto it = w->menus.find(menu);
    if (it == w->menus.end() || !it->second) return;
    it->second->popup(QCursor::pos() + QPoint(3, 3));
  });
}

void QtHost::PopupTrayMenu(const std::string& window, const std::string& menu) {
  impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w) return;
    auto it = w->menus.find(menu);
    if (it == w->menus.end() || !it->second) return;
    if (w->widget && w->widget->isVisible()) {
      w->widget->raise();
      w->widget->activateWindow();
    }
    QMenu* m = it->second;
    const QSize size = m->sizeHint();
    const QPoint at = QCursor::pos() - QPoint(5, 5);
    m->popup(QPoint(at.x() - size.width(), at.y()));
  });
}

}  // namespace host::qt
