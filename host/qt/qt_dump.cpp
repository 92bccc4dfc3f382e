/*
 * Turns the host's whole UI state into line-based text for tests. Each window is followed by its
 * controls and menus, then come the tray, the latest tray notice, any tooltip and every visible
 * message box; nested items are indented two spaces. Dump reads Impl's window map, tray fields and
 * notice counter. DumpState runs Dump on the UI thread through Impl::Ui. In test builds a
 * one-second timer calls CheckDumpRequest, which answers request files.
 */
#include <QCheckBox>
#include <QFile>
#include <QSaveFile>
#include <sstream>

#include "common/paths.h"
#include "host/qt/browser_box.h"
#include "host/qt/list_model.h"
#include "host/qt/qt_host_impl.h"

namespace host::qt {

// Returns the enumerator's own spelling for each ControlKind.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
      return "Label";
    case ControlKind::TransparentLabel:
      return "TransparentLabel";
    case ControlKind::EditBox:
      return "EditBox";
    case ControlKind::Button:
      return "Button";
    case ControlKind::PictureButton:
      return "PictureButton";
    case ControlKind::Toolbar:
      return "Toolbar";
    case ControlKind::TabControl:
      return "TabControl";
    case ControlKind::Tree:
      return "Tree";
    case ControlKind::ReportList:
      return "ReportList";
    case ControlKind::ProgressBar:
      return "ProgressBar";
    case ControlKind::Browser:
      return "Browser";
    case ControlKind::BalloonTip:
      return "BalloonTip";
    case ControlKind::Timer:
      return "Timer";
    case ControlKind::GroupBox:
      return "GroupBox";
    case ControlKind::Hyperlink:
      return "Hyperlink";
    case ControlKind::CheckBox:
      return "CheckBox";
  }
  // Reached only for a value that no case names, such as an integer cast to ControlKind.
  return "?";
}

// ---- test hook -------------------------------------------------------------------------

namespace {

// Prints "x,y,width,height" with no spaces: QRect(10,20,200,100) gives "10,20,200,100".
std::string Rect4(const QRect& r) {
  std::ostringstream out;
  out << r.x() << "," << r.y() << "," << r.width() << "," << r.height();
  return out.str();
}

// Maps only the top-left corner from w's coordinates to the screen; the size is kept as given.
QRect ScreenRect(const QWidget* w, const QRect& local) {
  return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

// Backslashes are escaped first, so the backslashes added for \n and \r are not doubled again. A
// title `a\b` followed by a newline prints as `a\\b\n`, which keeps every record on one line.
std::string OneLine(const QString& s) {
  QString t = s;
  t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  t.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  t.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  return S(t);
}

}  // namespace

std::string QtHost::Impl::Dump() {
  std::ostringstream out;
  for (const auto& [name, w] : windows) {
    QWidget* ww = w->widget;
    if (!ww) continue;
    // Either the frame the window manager reports or the assumed 3/24/3/3 one. A 200x100 client
    // with the assumed frame prints bounds of 206x127. The state is 2 when minimized, which wins
    // over maximized (3); otherwise it is 0.
    const QMargins m = FrameMargins(*w);
    out << "window " << name << " title=\"" << OneLine(ww->windowTitle())
        << "\" visible=" << ww->isVisible() << " state="
        << ((ww->windowState() & Qt::WindowMinimized)   ? 2
            : (ww->windowState() & Qt::WindowMaximized) ? 3
                                                        : 0)
        << " bounds=" << Rect4(QRect(ww->pos(), ww->size().grownBy(m)))
        << " client=" << Rect4(QRect(ww->mapToGlobal(QPoint(0, 0)), ww->size())) << "\n";
    // Follows definition order, not the map's name order; a definition without a created record
    // prints nothing.
    for (const auto& def : w->def.controls) {
      auto it = w->controls.find(def.name);
      if (it == w->controls.end()) continue;
      const ControlRec& c = *it->second;
      out << "control " << name << "/" << def.name << " kind=" << KindName(def.kind);
      // "visible" means it would show whenever the window shows; "shown" means it is on screen
      // now.
      if (QWidget* cw = c.widget) {
        out << " visible=" << cw->isVisibleTo(ww) << " shown=" << cw->isVisible()
            << " enabled=" << cw->isEnabled() << " rect=" << Rect4(cw->geometry())
            << " screen=" << Rect4(ScreenRect(cw, cw->rect()));
        // These casts are independent, so a widget matching several classes prints each matching
        // field.
        if (auto* label = qobject_cast<QLabel*>(cw))
          out << " text=\"" << OneLine(label->text()) << "\"";
        if (auto* edit = qobject_cast<QLineEdit*>(cw))
          out << " text=\"" << OneLine(edit->text()) << "\"";
        if (auto* button = qobject_cast<QPushButton*>(cw))
          out << " text=\"" << OneLine(button->text()) << "\"";
        if (auto* box = qobject_cast<QCheckBox*>(cw))
          out << " text=\"" << OneLine(box->text()) << "\" checked=" << box->isChecked();
        if (auto* tab = qobject_cast<TabControl*>(cw)) out << " page=" << tab->current();
        if (qobject_cast<QProgressBar*>(cw) != nullptr)
          out << " max=" << c.progressMax << " pos=" << c.progressPos;
        if (auto* box = qobject_cast<BrowserBox*>(cw))
          out << " url=\"" << S(box->url().toString()) << "\" title=\"" << OneLine(box->title())
              << "\"";
        // "pressed" is true for a button that is either checked or held down.
        if (auto* tb = qobject_cast<ToolbarWidget*>(cw)) {
          out << " checked=" << tb->Checked();
          for (int i = 0; i < tb->count(); ++i) {
            QToolButton* b = tb->button(i);
            out << "\n  button " << i << " text=\"" << S(b->text())
                << "\" pressed=" << (b->isChecked() || b->isDown())
                << " screen=" << Rect4(ScreenRect(b, b->rect()));
          }
        }
        if (auto* tree = qobject_cast<TreeBox*>(cw)) {
          out << " selected=" << tree->SelectedIndex();
          const auto& items = tree->items();
          for (std::size_t i = 0; i < items.size(); ++i) {
            // An item that is not laid out, such as one under a collapsed parent, has an invalid
            // rect and prints "-".
            const QRect r = tree->visualItemRect(items[i]);
            out << "\n  item " << i << " text=\"" << S(items[i]->text(0))
                << "\" expanded=" << items[i]->isExpanded() << " screen="
                << (r.isValid() ? Rect4(ScreenRect(tree->viewport(), r)) : std::string("-"));
          }
        }
        if (auto* list = qobject_cast<ReportList*>(cw)) {
          const ListRows& rows = list->Model()->Rows();
          const QModelIndexList selected = list->selectionModel()->selectedRows();
          // Screen places only for rows on view: the rest lie off screen.
          const int firstShown = list->rowAt(0);
          // rowAt gives -1 when no row lies at that pixel: an empty list at the top, or rows
          // ending above the bottom edge.
          const int lastShown = list->rowAt(list->viewport()->height() - 1);
          out << " rows=" << rows.Count();
          for (int row = 0; row < rows.Count(); ++row) {
            const bool isSelected =
                std::any_of(selected.begin(), selected.end(),
                            [row](const QModelIndex& i) { return i.row() == row; });
            out << "\n  row " << row << (isSelected ? " selected" : "") << " |";
            for (int col = 0; col < rows.Columns(); ++col)
              out << OneLine(QString::fromUtf8(rows.Cell(row, col))) << "|";
            // With firstShown 5 and lastShown 12, rows 5 through 13 are given a place, and each
            // only if RowRect is valid. A lastShown of -1 opens the range to the end; a firstShown
            // of -1 gives no places.
            if (firstShown >= 0 && row >= firstShown && (lastShown < 0 || row <= lastShown + 1)) {
              const QRect r = list->RowRect(row);
              if (r.isValid()) out << " screen=" << Rect4(ScreenRect(list->viewport(), r));
            }
          }
        }
      } else if (def.kind == ControlKind::Timer) {
        // A stopped or never-created timer prints period 0, not the stored period.
        out << " period=" << (c.timer && c.timer->isActive() ? c.timerPeriod : 0);
      } else if (def.kind == ControlKind::BalloonTip) {
        // Balloon tips have no control widget; their popup's place is printed only while it is
        // visible.
        out << " attached=" << c.attachedTo << " text=\"" << OneLine(Q(c.tipText))
            << "\" shown=" << (c.balloon && c.balloon->isVisible());
        if (c.balloon && c.balloon->isVisible()) out << " screen=" << Rect4(c.balloon->geometry());
      }
      out << "\n";
    }
    // Item places are printed only while the menu is open, since actionGeometry is mapped through
    // the menu's current position.
    for (const auto& [mname, menu] : w->menus) {
      if (!menu) continue;
      out << "menu " << name << "/" << mname << " open=" << menu->isVisible();
      if (menu->isVisible()) out << " screen=" << Rect4(menu->geometry());
      out << "\n";
      for (QAction* a : menu->actions()) {
        out << "  item \"" << S(a->text()) << "\" enabled=" << a->isEnabled();
        if (menu->isVisible())
          out << " screen=" << Rect4(ScreenRect(menu, menu->actionGeometry(a)));
        out << "\n";
      }
    }
  }
  // kind is "none" without an icon, "sni" in a StatusNotifier panel, otherwise "xembed".
  out << "tray available=" << QSystemTrayIcon::isSystemTrayAvailable()
      << " visible=" << (tray && tray->isVisible()) << " kind="
      << (tray == nullptr      ? "none"
          : statusNotifierTray ? "sni"
                               : "xembed")
      << " window=" << trayWindow << " tip=\"" << OneLine(Q(trayTip)) << "\"";
  if (tray && tray->isVisible() && tray->geometry().isValid())
    out << " screen=" << Rect4(tray->geometry());
  out << "\n";
  // Printed only after at least one notice; the count covers every notice, but the texts are the
  // latest one's.
  if (trayMessages > 0) {
    out << "traymessage count=" << trayMessages << " title=\"" << OneLine(Q(trayMessageTitle))
        << "\" text=\"" << OneLine(Q(trayMessageText)) << "\"";
    // The XEmbed tray's own balloon, where a click on it lands.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && qstrcmp(top->metaObject()->className(), "QBalloonTip") == 0)
        out << " screen=" << Rect4(top->frameGeometry());
    out << "\n";
  }
  if (QToolTip::isVisible()) out << "tooltip text=\"" << OneLine(QToolTip::text()) << "\"\n";
  // Searches all top-level widgets, so every visible QMessageBox in the process is listed,
  // including ones the host did not make.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(top);
    if (!box || !box->isVisible()) continue;
    out << "messagebox title=\"" << OneLine(box->windowTitle()) << "\" text=\""
        << OneLine(box->text()) << "\"\n";
    for (QAbstractButton* b : box->buttons())
      out << "  button \"" << S(b->text()) << "\" screen=" << Rect4(ScreenRect(b, b->rect()))
          << "\n";
  }
  return out.str();
}

#ifdef RB_TEST_HOOKS
// Only test builds look for requests: the program must not poll its folder.
void QtHost::Impl::CheckDumpRequest() {
  // Named by process, so that programs started from the same folder (the
  // main program and the updater) each answer only their own requests.
  const QString dir = Q(common::RunDirectory());
  const QString pid = QString::number(QCoreApplication::applicationPid());
  const QString request = dir + QStringLiteral("/.rb-dump-request.") + pid;
  if (!QFile::exists(request)) return;
  // QSaveFile writes into a temporary file and renames it on commit, so a reader never sees a
  // partial dump.
  QSaveFile file(dir + QStringLiteral("/.rb-dump.") + pid + QStringLiteral(".txt"));
  if (file.open(QIODevice::WriteOnly)) {
    const std::string text = Dump();
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.commit();
  }
  // Removed whether or not the write succeeded, so one request gets exactly one attempt.
  QFile::remove(request);
}
#endif

std::string QtHost::DumpState() {
  // Dump reads widgets, so it runs on the UI thread. A worker waits until it finishes, and while a
  // message box is open.
  return impl_->Ui([&] { return impl_->Dump(); });
}

}  // namespace host::qt
