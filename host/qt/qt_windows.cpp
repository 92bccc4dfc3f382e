/*
 * Builds and removes the Qt side of each described window. LoadWindowUi stores a new WindowRec
 * under its name and BuildWindow gives it a top-level widget, its controls and its menus. The core
 * then gets Created, and ShowWindowFirstTime shows the window and schedules a single FirstShown.
 * Each signal handler holds only a weak_ptr to the WindowRec and checks it, so signals from a
 * removed window do nothing. DestroyWindowUi takes the record out of `windows`, marks it
 * destroyed, stops its timers, and ends its modal loop, or the main loop once no window is left.
 * The public QtHost methods find windows by name and run their work through impl_->Ui.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QScreen>

#include "host/qt/browser_box.h"
#include "host/qt/list_model.h"
#include "host/qt/qt_host_impl.h"

namespace host::qt {

// ---- windows ------------------------------------------------------------------

void QtHost::Impl::CreateControl(const std::shared_ptr<WindowRec>& wp, const ControlDef& def) {
  WindowRec& w = *wp;
  // The record is filled in here and moved into w.controls only at the end, after its widget has
  // geometry and cursor.
  auto rec = std::make_unique<ControlRec>();
  rec->def = def;
  rec->bounds = def.rect;
  std::weak_ptr<WindowRec> weak = wp;
  // Holds the window weakly and the control name by value, so a widget signal that arrives after
  // the window record is gone raises nothing and does not keep the record alive.
  auto raise = [this, weak, name = def.name](Event event, EventArgs args = {}) {
    if (auto w = weak.lock()) Raise(w, name, event, args);
  };
  QWidget* parent = ParentFor(w, def);
  QWidget* widget = nullptr;
  const QFont base = QApplication::font();

  switch (def.kind) {
    case ControlKind::Label:
    case ControlKind::TransparentLabel: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setFont(FontFor(def.font, base));
      // Wrap only where the rectangle holds more than one line.
      label->setWordWrap(def.rect.height >= 2 * QFontMetrics(label->font()).lineSpacing());
      if (def.font.hasColor) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgb(def.font.color));
        label->setPalette(palette);
      }
      QString text = Q(def.text);
      // Windows-style line ends become single newlines before the label receives the text.
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      label->setText(text);
      widget = label;
      break;
    }
    case ControlKind::EditBox: {
      auto* edit = new EditBox(parent);
      edit->setFont(FontFor(def.font, base));
      edit->setText(Q(def.text));
      // The key arrives already turned into a Windows key code by EditBox, or 0 for a key it does
      // not map.
      edit->onKey = [raise](int key) {
        EventArgs args;
        args.key = key;
        raise(Event::KeyPressed, args);
      };
      widget = edit;
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(Q(def.text), parent);
      button->setFont(FontFor(def.font, base));
      QObject::connect(button, &QPushButton::clicked, button, [raise] { raise(Event::Clicked); });
      widget = button;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(Q(def.text), parent);
      box->setFont(FontFor(def.font, base));
      box->setChecked(def.checked);
      if (def.font.hasColor) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgb(def.font.color));
        box->setPalette(palette);
      }
      QObject::connect(box, &QCheckBox::clicked, box, [raise] { raise(Event::Clicked); });
      widget = box;
      break;
    }
    case ControlKind::PictureButton: {
      auto* button = new PictureButton(def.picture, parent);
      QObject::connect(button, &QAbstractButton::clicked, button,
                       [raise] { raise(Event::Clicked); });
      widget = button;
      break;
    }
    case ControlKind::Toolbar: {
      auto* toolbar = new ToolbarWidget(def.buttons, def.buttonIconSize, parent);
      toolbar->Check(def.checkedButton);
      toolbar->onClicked = [raise](int index) {
        EventArgs args;
        args.index = index;
        raise(Event::ToolbarClicked, args);
      };
      widget = toolbar;
      break;
    }
    case ControlKind::TabControl: {
      // The tab control makes at least one page, even when the definition lists none.
      widget = new TabControl(static_cast<int>(def.tabPages.size()), parent);
      break;
    }
    case ControlKind::Tree: {
      auto* tree = new TreeBox(def.treeItems, def.treeExpanded, parent);
      tree->setFont(FontFor(def.font, base));
      tree->onDoubleClicked = [raise] { raise(Event::TreeDoubleClicked); };
      widget = tree;
      break;
    }
    case ControlKind::ReportList: {
      auto* list = new ReportList(def.columns, parent);
      list->setFont(FontFor(def.font, base));
      // Ctrl- and Shift-click pick several rows.
      if (def.multiSelect) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
      list->onActivated = [raise] { raise(Event::RowActivated); };
      list->onRightClicked = [raise] { raise(Event::RightClicked); };
      widget = list;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new FrameProgressBar(parent);
      // The maximum lives on the record; ApplyProgress below first uses it once the widget is
      // stored.
      rec->progressMax = def.progressMax;
      widget = bar;
      break;
    }
    case ControlKind::Browser: {
      auto* box = new BrowserBox(parent);
      // With an empty address the browser starts with no page.
      if (!def.address.empty()) box->SetUrl(AddressToUrl(def.address));
      widget = box;
      break;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(Q(def.text), parent);
      box->setFont(FontFor(def.font, base));
      widget = box;
      break;
    }
    case ControlKind::Hyperlink: {
      auto* link = new Hyperlink(parent);
      link->setFont([&] {
        QFont f = FontFor(def.font, base);
        f.setUnderline(true);
        return f;
      }());
      link->setText(Q(def.text));
      const std::string address = def.address;
      // The address is copied at creation. A link with an empty address ignores clicks.
      link->onClicked = [this, address] {
        if (!address.empty()) host->OpenUrl(address);
      };
      widget = link;
      break;
    }
    case ControlKind::Timer: {
      // A timer has no widget, so the geometry block below skips it. It is parented to the window
      // widget and starts only when SetTimer gives it a period.
      auto* timer = new QTimer(w.widget);
      QObject::connect(timer, &QTimer::timeout, timer, [this, weak, name = def.name] {
        // The window (and with it this control) stays alive until the
        // handler is done, even when the handler destroys the window.
        std::shared_ptr<WindowRec> w = weak.lock();
        // The weak pointer can still lock after DestroyWindowUi while something else holds the
        // record, so the destroyed flag is checked as well.
        if (!w || w->destroyed) return;
        auto it = w->controls.find(name);
        if (it == w->controls.end()) return;
        ControlRec& c = *it->second;
        // A handler still running (a message box inside it) is not entered
        // again by the next tick.
        if (c.inTick) return;
        c.inTick = true;
        Raise(w, name, Event::TimerElapsed);
        // `c` is still valid here even if the handler destroyed the window, because `w` holds the
        // record and DestroyWindowUi does not clear its controls.
        c.inTick = false;
      });
      rec->timer = timer;
      break;
    }
    // A balloon tip gets no widget here; AttachBalloonTip and ShowBalloonAt fill in its record
    // later.
    case ControlKind::BalloonTip:
      break;
  }

  if (widget != nullptr) {
    widget->setGeometry(def.rect.left, def.rect.top, def.rect.width, def.rect.height);
    // FitToText needs the final position and width, so it runs after setGeometry.
    if (auto* link = qobject_cast<Hyperlink*>(widget)) link->FitToText();
    if (!def.visible) widget->hide();
    if (!def.enabled) widget->setEnabled(false);
    if (def.pointer != Art::None) {
      const QCursor cursor = ArtCursor(def.pointer);
      widget->setCursor(cursor);
      // Item views show the viewport's and the header's cursor over most of their area, so those
      // cursors are set too.
      if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        view->viewport()->setCursor(cursor);
        if (auto* tree = qobject_cast<QTreeView*>(widget)) tree->header()->setCursor(cursor);
        if (auto* table = qobject_cast<QTableView*>(widget))
          table->horizontalHeader()->setCursor(cursor);
      }
    }
    rec->widget = widget;
  }
  // Runs only after the widget is stored, so the bar is drawn with the defined maximum from the
  // start.
  if (rec->widget && def.kind == ControlKind::ProgressBar) ApplyProgress(*rec);
  // A second control with the same name replaces the earlier record in the map.
  w.controls[def.name] = std::move(rec);
}

void QtHost::Impl::BuildWindow(const std::shared_ptr<WindowRec>& wp) {
  WindowRec& w = *wp;
  const WindowDef& def = w.def;
  // Created without a parent, so it is a top-level window.
  auto* widget = new WindowWidget(def.style, def.background, QColor::fromRgb(def.backgroundColor));
  w.widget = widget;
  Qt::WindowFlags flags = Qt::Window;
  // Frameless windows draw their own caption and keep only minimising. The fixed dialog has a
  // title and a close box but no resizing. The resizable frame has the full set of buttons.
  switch (def.style) {
    case WindowStyle::Frameless:
      flags |= Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint;
      break;
    case WindowStyle::FixedDialog:
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
               Qt::MSWindowsFixedSizeDialogHint;
      break;
    case WindowStyle::ResizableFrame:
      flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
               Qt::WindowCloseButtonHint;
      break;
  }
  widget->setWindowFlags(flags);
  // In an application that loaded the module, closing the module's window
  // must not end that application's event loop.
  if (!ownApp) widget->setAttribute(Qt::WA_QuitOnClose, false);
  widget->setWindowTitle(Q(def.title));
  if (def.icon != Art::None) widget->setWindowIcon(ArtIcon(def.icon));
  widget->move(def.rect.left, def.rect.top);
  // The described size is the outer size. ShowWindowFirstTime sets it again once the real frame is
  // known.
  ResizeOuter(w, QSize(def.rect.width, def.rect.height));

  std::weak_ptr<WindowRec> weak = wp;
  widget->onMoved = [this, weak] {
    if (auto w = weak.lock()) Raise(w, "", Event::PositionChanged);
  };
  // A change of state (minimised, maximised, restored) is reported to the core as a change of
  // position.
  widget->onStateChanged = [this, weak] {
    if (auto w = weak.lock()) Raise(w, "", Event::PositionChanged);
  };
  widget->onResized = [this, weak] {
    if (auto w = weak.lock()) Raise(w, "", Event::SizeChanged);
  };
  const std::string name = def.name;
  // On a framed window the close box destroys the window at once through WindowWidget::closeEvent,
  // without asking the core.
  widget->onCloseRequested = [this, name] { DestroyWindowUi(name); };
  // A frameless window's close request goes to the core as CloseRequested, and the core decides.
  widget->onSystemClose = [this, weak] {
    if (auto w = weak.lock()) Raise(w, "", Event::CloseRequested);
  };

  // Containers first, so that their children find them whatever the order.
  for (const auto& c : def.controls)
    if (c.kind == ControlKind::TabControl || c.kind == ControlKind::GroupBox) {
      // A container that sits inside another container is left to the second pass.
      if (c.parent.empty()) CreateControl(wp, c);
    }
  for (const auto& c : def.controls)
    if (!w.controls.count(c.name)) CreateControl(wp, c);

  for (const auto& m : def.menus) {
    auto* menu = new QMenu(widget);
    menu->setTitle(Q(m.title));
    for (const auto& item : m.items) {
      QAction* action = menu->addAction(Q(item));
      const std::string menuName = m.name;
      // The chosen item's text goes to the core along with the menu name.
      QObject::connect(action, &QAction::triggered, action, [this, weak, menuName, item] {
        if (auto w = weak.lock()) Raise(w, menuName, Event::MenuItemChosen, {}, item);
      });
      // Actions are keyed by menu name and item text, so a repeated item text keeps only the last
      // action in this map, though both stay in the menu.
      w.actions[m.name][item] = action;
    }
    w.menus[m.name] = menu;
  }
}

// Raises and activates now, and once more when the events of the moment have
// been handled: a window shown just now is mapped only then, and a popup
// menu that started this (the tray menu) hands the focus back to the window
// it belonged to as it closes, which would put that window over this one.
void BringToFront(QWidget* widget) {
  widget->raise();
  widget->activateWindow();
  // The window widget is the context object, so the deferred call is dropped if the widget is
  // deleted first.
  QTimer::singleShot(0, widget, [widget] {
    // The window may have been hidden or minimised in the meantime; it is then left alone.
    if (!widget->isVisible() || widget->isMinimized()) return;
    widget->raise();
    widget->activateWindow();
  });
}

// FirstShown, once, from the event loop `ms` from now.
void QtHost::Impl::RaiseFirstShownLater(const std::shared_ptr<WindowRec>& wp, int ms) {
  std::weak_ptr<WindowRec> weak = wp;
  QTimer::singleShot(ms, dispatcher, [this, weak] {
    std::shared_ptr<WindowRec> w = weak.lock();
    // Both the first-paint path and the one-second fallback end here. The flag lets only the first
    // of them raise FirstShown.
    if (!w || w->destroyed || w->firstShownRaised) return;
    w->firstShownRaised = true;
    Raise(w, "", Event::FirstShown);
  });
}

void QtHost::Impl::ShowWindowFirstTime(WindowRec& w) {
  w.shown = true;
  const std::shared_ptr<WindowRec> wp = Win(w.def.name);
  // A window loaded hidden is never shown here, and it gets FirstShown on the next turn of the
  // event loop.
  if (!w.wantVisible) {
    RaiseFirstShownLater(wp, 0);
    return;
  }
  // After its first paint is on screen; a window that is not painted (shown
  // minimised, or under another one without a compositor) gets it a second on.
  w.widget->onFirstPaint = [this, weak = std::weak_ptr<WindowRec>(wp)] {
    if (auto w = weak.lock()) RaiseFirstShownLater(w, 0);
  };
  // The fallback for a window that never paints. It is ignored when the paint came first.
  RaiseFirstShownLater(wp, 1000);
  // The outer size as it stands before the first show: the layout's, or what
  // the "created" handler set (the updater's window grows there).
  const QSize outer = w.widget->size().grownBy(FrameMargins(w));
  // show() must come before ResizeOuter below, because the frame margins are only real after it.
  w.widget->show();
  if (w.def.style != WindowStyle::Frameless) {
    // With a window manager the real frame is known now: keep the outer size.
    ResizeOuter(w, outer);
  }
  BringToFront(w.widget);
}

void QtHost::Impl::LoadWindowUi(const WindowDef& def, bool modal) {
  // Loading a name that is already loaded only restores and raises that window; the new definition
  // is ignored.
  if (auto existing = Win(def.name)) {
    if (existing->widget) {
      if (existing->widget->isMinimized()) existing->widget->showNormal();
      BringToFront(existing->widget);
    }
    return;
  }
  auto w = std::make_shared<WindowRec>();
  w->def = def;
  windows[def.name] = w;
  BuildWindow(w);
  Raise(w, "", Event::Created);
  // The Created handler may have destroyed the window; it is then neither shown nor made modal.
  if (w->destroyed) return;
  // Modality is set before the first show so that it takes effect when the window appears.
  if (modal) w->widget->setWindowModality(Qt::ApplicationModal);
  ShowWindowFirstTime(*w);
  if (!modal || w->destroyed) return;
  // Blocks the caller in a nested loop until DestroyWindowUi quits it through modalLoop. The
  // pointer is cleared afterwards because the loop lives on this stack.
  QEventLoop loop;
  w->modalLoop = &loop;
  loop.exec();
  w->modalLoop = nullptr;
}

void QtHost::Impl::DestroyWindowUi(const std::string& name) {
  auto it = windows.find(name);
  if (it == windows.end()) return;
  // The local copy keeps the record alive for the rest of this function after it leaves `windows`.
  std::shared_ptr<WindowRec> w = it->second;
  windows.erase(it);
  // Timer ticks, SetTimerPeriod and RaiseFirstShownLater all check this flag and stop.
  w->destroyed = true;
  for (auto& [cname, c] : w->controls) {
    if (c->timer) c->timer->stop();
    if (c->balloon) c->balloon->deleteLater();
  }
  for (auto& [mname, menu] : w->menus)
    if (menu) menu->close();
  // The tray icon is hidden when it belongs to this window.
  if (trayWindow == name) SetTrayUi(name, Art::None, "");
  if (w->widget) {
    w->widget->hide();
    // While `busy` is not zero the widget is only hidden here, not deleted.
    if (w->busy == 0) w->widget->deleteLater();
  }
  if (w->modalLoop) w->modalLoop->quit();
  // When the last window goes while RunMessageLoop is inside exec, that exec returns 0.
  if (windows.empty() && mainLoopRunning) QCoreApplication::exit(0);
}

void QtHost::LoadWindow(const WindowDef& window, bool modal) {
  impl_->Ui([&] { impl_->LoadWindowUi(window, modal); });
}

bool QtHost::IsWindowLoaded(const std::string& window) {
  return impl_->Ui([&] { return impl_->windows.count(window) > 0; });
}

// Only a window that is shown is restored and raised; a hidden one stays hidden.
void QtHost::ActivateWindow(const std::string& window) {
  impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w || !w->widget || !w->widget->isVisible()) return;
    if (w->widget->isMinimized()) w->widget->showNormal();
    BringToFront(w->widget);
  });
}

void QtHost::FocusWindow(const std::string& window) {
  impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w || !w->widget || !w->widget->isVisible()) return;
    w->widget->activateWindow();
    w->widget->setFocus(Qt::OtherFocusReason);
  });
}

void QtHost::DestroyWindow(const std::string& window) {
  impl_->Ui([&] { impl_->DestroyWindowUi(window); });
}

void QtHost::SetWindowState(const std::string& window, int state) {
  impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w || !w->widget || !w->widget->isVisible()) return;
    QWidget* widget = w->widget;
    // The state alone: showMinimized() and friends would also show the
    // window again after a handler hid it on the state change.
    const Qt::WindowStates current = widget->windowState();
    // Clears only the minimised and maximised bits. Other state bits, such as full screen, are
    // kept.
    const Qt::WindowStates plain = current & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (state) {
      case kWindowNormal:
        if (current != plain) widget->setWindowState(plain);
        break;
      // Example: available area 1920×1040 at (0,0) and an outer size of 800×600 give move(560,
      // 220).
      case kWindowRestoreCentre: {
        if (current != plain) widget->setWindowState(plain);
        // Uses the primary screen when the widget has no screen; it leaves the window in place
        // when there is none.
        QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr) break;
        const QRect area = screen->availableGeometry();
        const QMargins m = impl_->FrameMargins(*w);
        const QSize outer = widget->size().grownBy(m);
        widget->move(area.left() + (area.width() - outer.width()) / 2,
                     area.top() + (area.height() - outer.height()) / 2);
        break;
      }
      case kWindowMinimised:
        // The maximised bit is kept, so restoring returns the window to maximised.
        if (!(current & Qt::WindowMinimized)) widget->setWindowState(current | Qt::WindowMinimized);
        break;
      case kWindowMaximised:
        if (current != (plain | Qt::WindowMaximized))
          widget->setWindowState(plain | Qt::WindowMaximized);
        break;
      // Unknown state values are ignored.
      default:
        break;
    }
  });
}

bool QtHost::IsWindowShown(const std::string& window) {
  return impl_->Ui([&] {
    auto w = impl_->Win(window);
    return w && w->widget && w->widget->isVisible();
  });
}

// An unknown window reads as normal. When both bits are set (maximised, then minimised), minimised
// wins.
int QtHost::GetWindowState(const std::string& window) {
  return impl_->Ui([&] {
    auto w = impl_->Win(window);
    if (!w || !w->widget) return kWindowNormal;
    const Qt::WindowStates s = w->widget->windowState();
    if (s & Qt::WindowMinimized) return kWindowMinimised;
    if (s & Qt::WindowMaximized) return kWindowMaximised;
    return kWindowNormal;
  });
}

}  // namespace host::qt
