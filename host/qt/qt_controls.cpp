/*
 * Carries out QtHost's control operations: showing, enabling, bounds, text, check boxes, tab
 * pages, progress bars, toolbar checks and tree selection. Each runs its body through impl_->Ui
 * and finds the window with Win and the control with Ctl or Widget. A ControlRef with an empty
 * control name means the window itself. When the window, control or widget is missing, setters do
 * nothing and getters return 0, an empty string, false or -1. Several setters compare before they
 * write, so writing an equal value again repaints nothing.
 */
#include <QCheckBox>
#include <QGroupBox>

#include "host/qt/qt_host_impl.h"

namespace host::qt {

// ---- controls -------------------------------------------------------------------

void QtHost::SetVisible(const ControlRef& target, bool visible) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->widget) return;
    if (target.control.empty()) {
      // Before the window's first show, the request is only recorded in wantVisible and nothing on
      // screen changes.
      if (!w->shown) {
        w->wantVisible = visible;
        return;
      }
      if (visible && !w->widget->isVisible()) {
        // Shown means on screen: a window hidden while minimised comes back
        // restored, not as a minimised window.
        const Qt::WindowStates state = w->widget->windowState();
        if (state & Qt::WindowMinimized) w->widget->setWindowState(state & ~Qt::WindowMinimized);
        w->widget->show();
      } else if (!visible && w->widget->isVisible()) {
        // Hiding a minimised window to the tray while there is no tray to
        // show its icon would leave no way back to it (and no way to end
        // the program): it stays minimised where the desktop shows it.
        if (target.window == impl_->trayWindow && w->widget->isMinimized() &&
            !QSystemTrayIcon::isSystemTrayAvailable())
          return;
        w->widget->hide();
      }
      return;
    }
    ControlRec* c = impl_->Ctl(target);
    if (!c) return;
    // A balloon tip can only be hidden here; asking to show one does nothing.
    if (c->def.kind == ControlKind::BalloonTip) {
      if (!visible && c->balloon) c->balloon->hide();
      return;
    }
    // isVisibleTo(parent) checks the control's own shown state rather than whether its window is
    // on screen, so controls in a hidden window can still be shown or hidden.
    if (c->widget && c->widget->isVisibleTo(c->widget->parentWidget()) != visible)
      c->widget->setVisible(visible);
  });
}

void QtHost::SetEnabled(const ControlRef& target, bool enabled) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->widget) return;
    QWidget* widget = w->widget;
    if (!target.control.empty()) {
      ControlRec* c = impl_->Ctl(target);
      // A named control that is missing or has no widget leaves widget null and nothing changes;
      // it never falls back to the window.
      widget = c ? c->widget.data() : nullptr;
    }
    if (widget && widget->isEnabled() != enabled) widget->setEnabled(enabled);
  });
}

void QtHost::SetEnabled(const MenuItemRef& item, bool enabled) {
  impl_->Ui([&] {
    auto w = impl_->Win(item.window);
    if (!w) return;
    // Actions are found by menu name, then by item name; a missing menu or item, or a null action,
    // is ignored.
    auto m = w->actions.find(item.menu);
    if (m == w->actions.end()) return;
    auto a = m->second.find(item.item);
    if (a != m->second.end() && a->second) a->second->setEnabled(enabled);
  });
}

int QtHost::GetBounds(const ControlRef& target, Bound which) {
  return impl_->Ui([&]() -> int {
    auto w = impl_->Win(target.window);
    if (!w || !w->widget) return 0;
    QRect r;
    if (target.control.empty()) {
      // Window bounds include the frame: the position is the widget's pos, and the size is grown
      // by the frame margins, so a 400 x 300 client with margins 1, 30, 1, 1 reads as 402 x 331.
      const QMargins m = impl_->FrameMargins(*w);
      r = QRect(w->widget->pos(), w->widget->size().grownBy(m));
    } else {
      ControlRec* c = impl_->Ctl(target);
      if (!c) return 0;
      // A control without a widget answers from its stored bounds.
      if (c->widget)
        r = c->widget->geometry();
      else
        r = QRect(c->bounds.left, c->bounds.top, c->bounds.width, c->bounds.height);
    }
    switch (which) {
      case Bound::Left:
        return r.left();
      case Bound::Top:
        return r.top();
      case Bound::Width:
        return r.width();
      case Bound::Height:
        return r.height();
    }
    return 0;
  });
}

void QtHost::SetBounds(const ControlRef& target, Bound which, int value) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->widget) return;
    if (target.control.empty()) {
      QWidget* widget = w->widget;
      const QMargins m = impl_->FrameMargins(*w);
      // Width and height are outer sizes, as GetBounds reports them. The window is moved or
      // resized only when the result differs from what it has now.
      QSize outer = widget->size().grownBy(m);
      QPoint pos = widget->pos();
      switch (which) {
        case Bound::Left:
          pos.setX(value);
          break;
        case Bound::Top:
          pos.setY(value);
          break;
        case Bound::Width:
          outer.setWidth(value);
          break;
        case Bound::Height:
          outer.setHeight(value);
          break;
      }
      if (pos != widget->pos()) widget->move(pos);
      if (outer != widget->size().grownBy(m)) impl_->ResizeOuter(*w, outer);
      return;
    }
    ControlRec* c = impl_->Ctl(target);
    if (!c) return;
    QRect r = c->widget ? c->widget->geometry()
                        : QRect(c->bounds.left, c->bounds.top, c->bounds.width, c->bounds.height);
    switch (which) {
      case Bound::Left:
        r.moveLeft(value);
        break;
      case Bound::Top:
        r.moveTop(value);
        break;
      case Bound::Width:
        // Sizes are clamped at 0, while positions take any value.
        r.setWidth(std::max(0, value));
        break;
      case Bound::Height:
        r.setHeight(std::max(0, value));
        break;
    }
    // The stored bounds are updated even when there is no widget, so GetBounds reads the new value
    // back.
    c->bounds = {r.left(), r.top(), r.width(), r.height()};
    if (c->widget && c->widget->geometry() != r) c->widget->setGeometry(r);
  });
}

std::string QtHost::GetText(const ControlRef& target) {
  return impl_->Ui([&]() -> std::string {
    auto w = impl_->Win(target.window);
    if (!w || !w->widget) return {};
    // A window's text is its title.
    if (target.control.empty()) return S(w->widget->windowTitle());
    ControlRec* c = impl_->Ctl(target);
    if (!c || !c->widget) return {};
    QWidget* widget = c->widget;
    // Only labels, line edits, buttons and group boxes carry text; any other widget reads as
    // empty.
    if (auto* label = qobject_cast<QLabel*>(widget)) return S(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return S(edit->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return S(button->text());
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return S(box->title());
    return {};
  });
}

void QtHost::SetText(const ControlRef& target, const std::string& text) {
  impl_->Ui([&] {
    auto w = impl_->Win(target.window);
    if (!w || !w->widget) return;
    const QString t = Q(text);
    if (target.control.empty()) {
      if (w->widget->windowTitle() != t) w->widget->setWindowTitle(t);
      return;
    }
    ControlRec* c = impl_->Ctl(target);
    if (!c || !c->widget) return;
    QWidget* widget = c->widget;
    // Unchanged texts are left alone: a fast timer that writes the same text
    // again must not repaint anything.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      QString shown = t;
      // Example: "a\r\nb" becomes "a\nb" before the comparison, so writing the same text again
      // does not count as a change.
      shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      if (label->text() != shown) label->setText(shown);
      // A hyperlink is refitted after every write, even when its text was unchanged.
      if (auto* link = qobject_cast<Hyperlink*>(widget)) link->FitToText();
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      if (edit->text() != t) edit->setText(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->text() != t) button->setText(t);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      if (box->title() != t) box->setTitle(t);
    }
  });
}

void QtHost::AppendText(const ControlRef& target, const std::string& text) {
  impl_->Ui([&] {
    if (text.empty()) return;
    ControlRec* c = impl_->Ctl(target);
    if (c && c->widget) {
      if (auto* edit = qobject_cast<QLineEdit*>(c->widget.data())) {
        // The cursor is put at the end before and after the append, so it is left after the new
        // text.
        edit->end(false);
        edit->setText(edit->text() + Q(text));
        edit->end(false);
        return;
      }
    }
    // Other controls append by reading their whole text and writing it back, so a label's "\r\n"
    // returns as "\n".
    SetText(target, GetText(target) + text);
  });
}

bool QtHost::IsChecked(const ControlRef& box) {
  // Stays false when the target is missing or is not a check box.
  bool checked = false;
  impl_->Ui([&] {
    if (auto* b = impl_->Widget<QCheckBox>(box)) checked = b->isChecked();
  });
  return checked;
}

void QtHost::SetChecked(const ControlRef& box, bool checked) {
  impl_->Ui([&] {
    if (auto* b = impl_->Widget<QCheckBox>(box)) b->setChecked(checked);
  });
}

void QtHost::SelectTabPage(const ControlRef& tab, int page) {
  impl_->Ui([&] {
    if (auto* t = impl_->Widget<TabControl>(tab)) t->Select(page);
  });
}

void QtHost::SetProgressMax(const ControlRef& bar, int max) {
  impl_->Ui([&] {
    ControlRec* c = impl_->Ctl(bar);
    if (!c || c->def.kind != ControlKind::ProgressBar) return;
    // Both the maximum and the position are kept on the record, and ApplyProgress is given the
    // whole record each time.
    c->progressMax = max;
    impl_->ApplyProgress(*c);
  });
}

void QtHost::SetProgressPos(const ControlRef& bar, int pos) {
  impl_->Ui([&] {
    ControlRec* c = impl_->Ctl(bar);
    if (!c || c->def.kind != ControlKind::ProgressBar) return;
    c->progressPos = pos;
    impl_->ApplyProgress(*c);
  });
}

void QtHost::CheckToolbarButton(const ControlRef& toolbar, int index) {
  impl_->Ui([&] {
    if (auto* t = impl_->Widget<ToolbarWidget>(toolbar)) t->Check(index);
  });
}

int QtHost::TreeSelectedIndex(const ControlRef& tree) {
  // -1 when the target is missing or is not a tree box.
  return impl_->Ui([&] {
    auto* t = impl_->Widget<TreeBox>(tree);
    return t ? t->SelectedIndex() : -1;
  });
}

}  // namespace host::qt
