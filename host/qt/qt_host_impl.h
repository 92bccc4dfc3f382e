// What the files of the Qt binding share: the records of windows and
// controls and the host's state. Each file carries out one concern of the
// window services (windows, controls, lists, tray and menus, browser,
// timers and threads, the test hook); qt_host.cpp builds the host.
#pragma once

#ifndef RB_HOST_QT_PRIVATE
#error "a private header of the binding; include host/qt/qt_host.h instead"
#endif

#include <QApplication>
#include <QEventLoop>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "host/qt/art.h"
#include "host/qt/qt_host.h"
#include "host/qt/widgets.h"

namespace host::qt {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

inline constexpr int kTrayTipBytes = 62;

// Frame assumed around an ordinary window's client area until a window
// manager reports the real one, so that outer sizes mean the same with and
// without a window manager.
inline constexpr int kFrameSide = 3;
inline constexpr int kFrameTop = 24;
inline constexpr int kFrameBottom = 3;

// Shows a hover text for one control (and the viewport of a list).
class TipFilter : public QObject {
 public:
  TipFilter(QObject* parent, QString text) : QObject(parent), text_(std::move(text)) {}
  void SetText(QString text) { text_ = std::move(text); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      QToolTip::showText(help->globalPos(), PlainTip(text_), qobject_cast<QWidget*>(watched));
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString text_;
};

// Raises and activates now, and once more when the events of the moment have
// been handled (see qt_windows.cpp).
void BringToFront(QWidget* widget);
const char* KindName(ControlKind kind);

struct ControlRec {
  ControlDef def;
  QPointer<QWidget> widget;
  QPointer<QTimer> timer;
  int timerPeriod = 0;
  bool inTick = false;
  int progressMax = 100;
  int progressPos = 0;
  Rect bounds;  // for controls without a widget
  // Balloon tips.
  std::string attachedTo;
  std::string tipText;
  QPointer<TipFilter> tipFilter;
  QPointer<BalloonPopup> balloon;
};

struct WindowRec {
  WindowDef def;
  QPointer<WindowWidget> widget;
  std::map<std::string, std::unique_ptr<ControlRec>> controls;
  std::map<std::string, QPointer<QMenu>> menus;
  std::map<std::string, std::map<std::string, QPointer<QAction>>> actions;
  bool shown = false;       // shown at least once
  bool wantVisible = true;  // SetVisible before the first show
  bool destroyed = false;
  bool firstShownRaised = false;
  int busy = 0;  // handlers of this window on the stack
  QEventLoop* modalLoop = nullptr;
};

struct QtHost::Impl {
  QtHost* host = nullptr;
  std::unique_ptr<QApplication> ownApp;
  QObject* dispatcher = nullptr;
  std::map<std::string, std::shared_ptr<WindowRec>> windows;
  QSystemTrayIcon* tray = nullptr;
  std::string trayWindow;
  std::string trayTip;
  Art trayArt = Art::None;
  // The tray notices shown, the latest one's texts (for the test hook).
  int trayMessages = 0;
  std::string trayMessageTitle;
  std::string trayMessageText;
  bool mainLoopRunning = false;
  bool statusNotifierTray = false;  // the icon lives in a StatusNotifier panel
  QTimer* dumpTimer = nullptr;

  bool OnUiThread() const { return QThread::currentThread() == dispatcher->thread(); }

  // Message boxes open on the UI thread. Written there only; workers read it
  // under boxMutex to wait until the user has answered.
  int boxDepth = 0;
  std::mutex boxMutex;
  std::condition_variable boxClosed;

  void EnterBox() {
    std::lock_guard lock(boxMutex);
    ++boxDepth;
  }
  void LeaveBox() {
    {
      std::lock_guard lock(boxMutex);
      --boxDepth;
    }
    boxClosed.notify_all();
  }
  bool BoxOpen() {
    std::lock_guard lock(boxMutex);
    return boxDepth > 0;
  }

  // Carries out `f` on the UI thread as one step and returns its result.
  // A worker's step never runs under a message box of the UI thread (the
  // box's event loop would run it in the middle of the handler that asked):
  // it waits for the answer, and a step that still met a box is tried again.
  template <class F>
  auto Ui(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (OnUiThread()) return f();
    for (;;) {
      {
        std::unique_lock lock(boxMutex);
        boxClosed.wait(lock, [this] { return boxDepth == 0; });
      }
      bool ran = false;
      if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(
            dispatcher,
            [this, &f, &ran] {
              if (BoxOpen()) return;
              ran = true;
              f();
            },
            Qt::BlockingQueuedConnection);
        if (ran) return;
      } else {
        R result{};
        QMetaObject::invokeMethod(
            dispatcher,
            [this, &f, &result, &ran] {
              if (BoxOpen()) return;
              ran = true;
              result = f();
            },
            Qt::BlockingQueuedConnection);
        if (ran) return result;
      }
    }
  }

  std::shared_ptr<WindowRec> Win(const std::string& name) {
    auto it = windows.find(name);
    return it == windows.end() ? nullptr : it->second;
  }
  ControlRec* Ctl(const ControlRef& ref) {
    auto w = Win(ref.window);
    if (!w) return nullptr;
    auto it = w->controls.find(ref.control);
    return it == w->controls.end() ? nullptr : it->second.get();
  }
  template <class T>
  T* Widget(const ControlRef& ref) {
    ControlRec* c = Ctl(ref);
    return c ? qobject_cast<T*>(c->widget.data()) : nullptr;
  }

  void RaiseFirstShownLater(const std::shared_ptr<WindowRec>& w, int ms);

  // Runs the handlers bound to an event of a loaded window.
  void Raise(const std::shared_ptr<WindowRec>& w, const std::string& control, Event event,
             EventArgs args = {}, const std::string& item = {}) {
    if (!w || w->destroyed) return;
    // A box on the UI thread has the user's attention: commands that came
    // in meanwhile (the tray menu's 退出 under the save question) are
    // dropped. Timers, and what the program's own changes raise, still run.
    if (boxDepth > 0 && event != Event::TimerElapsed && event != Event::Created &&
        event != Event::FirstShown && event != Event::PositionChanged &&
        event != Event::SizeChanged)
      return;
    std::vector<Handler> handlers;
    for (const auto& b : w->def.events) {
      if (b.event != event || b.control != control) continue;
      if (event == Event::MenuItemChosen && b.item != item) continue;
      if (b.handler) handlers.push_back(b.handler);
    }
    if (handlers.empty()) return;
    ++w->busy;
    for (const auto& h : handlers) {
      h(args);
      if (w->destroyed) break;
    }
    // A window destroyed by its own handler is deleted only once no handler
    // of it is on the stack any more.
    if (--w->busy == 0 && w->destroyed && w->widget) w->widget->deleteLater();
  }

  // ---- windows ----------------------------------------------------------

  QMargins FrameMargins(const WindowRec& w) const {
    if (w.def.style == WindowStyle::Frameless || !w.widget) return {};
    const QRect frame = w.widget->frameGeometry();
    const QRect client = w.widget->geometry();
    if (w.widget->isVisible() && frame != client)
      return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                      frame.right() - client.right(), frame.bottom() - client.bottom());
    return QMargins(kFrameSide, kFrameTop, kFrameSide, kFrameBottom);
  }

  QSize ClientSize(const WindowRec& w, QSize outer) const {
    const QMargins m = FrameMargins(w);
    return QSize(std::max(1, outer.width() - m.left() - m.right()),
                 std::max(1, outer.height() - m.top() - m.bottom()));
  }

  void ResizeOuter(WindowRec& w, QSize outer) {
    const QSize client = ClientSize(w, outer);
    if (w.def.style == WindowStyle::FixedDialog)
      w.widget->setFixedSize(client);
    else
      w.widget->resize(client);
  }

  QWidget* ParentFor(WindowRec& w, const ControlDef& def) {
    if (def.parent.empty()) return w.widget;
    auto it = w.controls.find(def.parent);
    if (it == w.controls.end() || !it->second->widget) return w.widget;
    if (auto* tab = qobject_cast<TabControl*>(it->second->widget.data())) {
      const int page = std::clamp(def.page, 0, tab->count() - 1);
      return tab->page(page);
    }
    return it->second->widget;
  }

  void CreateControl(const std::shared_ptr<WindowRec>& wp, const ControlDef& def);
  void BuildWindow(const std::shared_ptr<WindowRec>& w);
  void LoadWindowUi(const WindowDef& def, bool modal);
  void DestroyWindowUi(const std::string& name);
  void ShowWindowFirstTime(WindowRec& w);

  // ---- controls ---------------------------------------------------------

  void SetTimer(ControlRec& c, int ms);
  void ApplyProgress(ControlRec& c) {
    if (auto* bar = qobject_cast<FrameProgressBar*>(c.widget.data()))
      bar->Show(c.progressMax, c.progressPos);
  }

  // ---- message boxes ----------------------------------------------------

  QMessageBox* MakeBox(const std::string& text, MsgButtons buttons, MsgIcon icon,
                       const std::string& title) {
    auto* box = new QMessageBox();
    if (!ownApp) box->setAttribute(Qt::WA_QuitOnClose, false);  // as for windows
    box->setWindowTitle(Q(title.empty() ? std::string(kDefaultMessageTitle) : title));
    box->setTextFormat(Qt::PlainText);
    box->setText(Q(text));
    box->setIcon(icon == MsgIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon);
    if (buttons == MsgButtons::YesNo) {
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box->setDefaultButton(QMessageBox::Yes);
      box->setEscapeButton(QMessageBox::No);
      box->button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
      box->button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    } else {
      box->setStandardButtons(QMessageBox::Ok);
      box->setEscapeButton(QMessageBox::Ok);
      box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    for (QAbstractButton* b : box->buttons()) b->setIcon(QIcon());
    box->setWindowIcon(ArtIcon(Art::ProgramIcon));
    return box;
  }

  static int BoxResult(QMessageBox* box) {
    if (box->clickedButton() == box->button(QMessageBox::Yes)) return kMsgYes;
    if (box->clickedButton() == box->button(QMessageBox::No)) return kMsgNo;
    return box->standardButtons() & QMessageBox::Yes ? kMsgNo : kMsgOk;
  }

  // ---- tray -------------------------------------------------------------

  void SetTrayUi(const std::string& window, Art icon, const std::string& tip);

  // ---- test hook ----------------------------------------------------------

  std::string Dump();
#ifdef RB_TEST_HOOKS
  void CheckDumpRequest();
#endif
};

}  // namespace host::qt
