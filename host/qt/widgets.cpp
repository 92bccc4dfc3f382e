/*
 * Custom Qt widgets that the host's windows and controls are built from. WindowWidget is each
 * top-level window: it paints the background, drags frameless windows, and reports moves, resizes,
 * state changes, close requests and its first paint through std::function members that its owner
 * sets. The other widgets wrap Qt widgets and pass user actions out through similar callback
 * members such as onClicked, onActivated, onDoubleClicked and onKey, which are checked before they
 * are called. FrameProgressBar limits repaints to one per screen frame. BalloonPopup is its own
 * shaped top-level window and hides itself after a fixed time or on a click.
 */
#include "host/qt/widgets.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/qt/list_model.h"

namespace host::qt {

// The text is HTML-escaped, so markup characters show as themselves. white-space:pre keeps its
// spaces and line breaks in the rich-text tooltip.
QString PlainTip(const QString& text) {
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

// ---- WindowWidget ----------------------------------------------------------

WindowWidget::WindowWidget(WindowStyle style, Art background, QColor color)
    : QWidget(nullptr), style_(style), background_(background), color_(color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  setPalette(palette);
  // With a picture, paintEvent covers every pixel, so Qt is told it need not erase the widget
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent, background != Art::None);
}

void WindowWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (background_ != Art::None) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched to the whole widget, with smooth scaling.
    p.drawPixmap(rect(), Background(background_));
  } else {
    p.fillRect(rect(), color_);
  }
  // The callback is cleared before it runs, so it fires once even if it causes another paint.
  if (onFirstPaint) std::exchange(onFirstPaint, nullptr)();
}

void WindowWidget::mousePressEvent(QMouseEvent* event) {
  if (style_ != WindowStyle::Frameless || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Let a window manager move the window when it can (it then also snaps and
  // keeps it on screen); otherwise move it by hand.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  // Example: a press at global (500,300) with the frame's top-left at (400,250) stores (100,50). A
  // move to (520,310) then puts the window at (420,260), so it does not jump.
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void WindowWidget::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
  // A window that draws its own caption ends only through its own handlers
  // (told by onSystemClose); an ordinary window's close box destroys it.
  event->ignore();
  if (style_ == WindowStyle::Frameless) {
    if (onSystemClose) onSystemClose();
  } else if (onCloseRequested) {
    onCloseRequested();
  }
}

void WindowWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  const QPoint pos = frameGeometry().topLeft();
  // The first move event only records the position. Later ones report a move only when the frame's
  // top-left has really changed.
  if (placed_ && pos == lastPos_) return;
  const bool first = !placed_;
  placed_ = true;
  lastPos_ = pos;
  if (!first && onMoved) onMoved();
}

void WindowWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Same rule as for moves: the first size is only recorded, and a repeated size is not reported.
  if (lastSize_.isValid() && event->size() == lastSize_) return;
  const bool first = !lastSize_.isValid();
  lastSize_ = event->size();
  if (!first && onResized) onResized();
}

void WindowWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && onStateChanged) onStateChanged();
}

// ---- PictureButton ---------------------------------------------------------

PictureButton::PictureButton(Art art, QWidget* parent)
    : QAbstractButton(parent), looks_(PictureButtonLooks(art)) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Disabled beats every other look, and pressed beats hover.
  const QPixmap* look = &looks_.normal;
  if (!isEnabled())
    look = &looks_.disabled;
  else if (isDown())
    look = &looks_.pressed;
  else if (underMouse())
    look = &looks_.hover;
  p.drawPixmap(0, 0, *look);
}

// ---- ToolbarWidget ---------------------------------------------------------

ToolbarWidget::ToolbarWidget(const std::vector<ToolbarButton>& buttons, int iconSize,
                             QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
  // At most one button in the group is checked at a time.
  group_->setExclusive(true);
  setStyleSheet(QStringLiteral(
      "QToolButton { color: white; background: transparent; border: 1px solid transparent;"
      " border-radius: 5px; padding: 1px; }"
      "QToolButton:hover { background: rgba(255,255,255,38); border-color: rgba(255,255,255,90); }"
      "QToolButton:pressed, QToolButton:checked { background: rgba(8,40,96,95);"
      " border-color: rgba(255,255,255,140); }"
      "QToolButton:disabled { color: rgba(255,255,255,110); }"));
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ToolbarButton& def = buttons[i];
    auto* b = new QToolButton(this);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(ArtIcon(def.icon));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setText(QString::fromStdString(def.text));
    b->setToolTip(PlainTip(QString::fromStdString(def.tooltip)));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    if (def.inCheckGroup) {
      b->setCheckable(true);
      // The group id is the button's index in the definition, so Checked() returns the same index
      // that onClicked reports, or -1 when none is checked.
      group_->addButton(b, static_cast<int>(i));
    }
    const int index = static_cast<int>(i);
    // clicked comes after the check group has moved its pressed button.
    QObject::connect(b, &QToolButton::clicked, this, [this, index] {
      if (onClicked) onClicked(index);
    });
    buttons_.push_back(b);
    inGroup_.push_back(def.inCheckGroup);
  }
}

void ToolbarWidget::Check(int i) {
  // Ignores an index outside the buttons and a button that is not in the check group.
  if (i < 0 || i >= count() || !inGroup_[i]) return;
  if (!buttons_[i]->isChecked()) buttons_[i]->setChecked(true);
}

int ToolbarWidget::Checked() const { return group_->checkedId(); }

void ToolbarWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (buttons_.empty()) return;
  // Each button as wide as its icon or its text needs; what is left over is
  // shared out evenly, so that buttons with equal needs stay equal.
  const int n = count();
  std::vector<int> need(n);
  int total = 0;
  for (int i = 0; i < n; ++i) {
    QToolButton* b = buttons_[i];
    // A button needs its icon width plus 10 or its text width plus 14, whichever is larger.
    need[i] =
        std::max(b->iconSize().width() + 10, b->fontMetrics().horizontalAdvance(b->text()) + 14);
    total += need[i];
  }
  int x = 0;
  for (int i = 0; i < n; ++i) {
    int w = 0;
    if (total <= width()) {
      const int extra = width() - total;
      // Example: width 300 with needs 90, 90 and 100 (total 280) leaves 20. Each button gets 6
      // more and the first two get 1 more, giving 97, 97 and 106.
      w = need[i] + extra / n + (i < extra % n ? 1 : 0);
    } else {
      // Example: width 140 with a total need of 280 halves each button to 45, 45 and 50. The
      // rounding down can leave a few pixels free at the right.
      w = need[i] * width() / total;  // too narrow for all: shrink alike
    }
    buttons_[i]->setGeometry(x, 0, w, height());
    x += w;
  }
}

// ---- TabControl ------------------------------------------------------------

TabControl::TabControl(int pages, QWidget* parent) : QWidget(parent) {
  // Always at least one page, and only the first one starts visible.
  for (int i = 0; i < std::max(pages, 1); ++i) {
    auto* page = new QWidget(this);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(240, 244, 249));
    page->setPalette(palette);
    page->setVisible(i == 0);
    pages_.push_back(page);
  }
}

// Pages sit inside the border, leaving 4 px at the top for the page markers.
QRect TabControl::PageArea() const { return rect().adjusted(2, 4, -2, -2); }

void TabControl::Select(int i) {
  // An invalid index, or the page already shown, changes nothing.
  if (i < 0 || i >= count() || i == current_) return;
  pages_[i]->show();
  pages_[current_]->hide();
  current_ = i;
}

void TabControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(225, 234, 245));
  p.setPen(QColor(22, 62, 116));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // Slim page markers along the top edge stand in for the tab strip.
  for (int i = 0; i < count(); ++i) {
    // Markers are 26 px wide and 30 px apart, starting 6 px from the left.
    QRect marker(6 + i * 30, 1, 26, 2);
    p.fillRect(marker, i == current_ ? QColor(60, 130, 200) : QColor(170, 190, 215));
  }
}

void TabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Every page fills the same area; only the selected one is visible.
  for (QWidget* page : pages_) page->setGeometry(PageArea());
}

// ---- ReportList ------------------------------------------------------------

namespace {
// The look of a report list's rows: the focus frame around the whole row
// (drawn by the view), not around one cell.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
  }
};

// Rows as tall as a report list's rows usually are, not just the font's.
constexpr int kRowHeight = 19;
}  // namespace

ReportList::ReportList(const std::vector<ListColumn>& columns, QWidget* parent)
    : QTableView(parent) {
  QStringList titles;
  for (const auto& c : columns) titles << QString::fromStdString(c.title);
  // The model is parented to the view, so it is deleted with the list.
  model_ = new ListModel(titles, this);
  setModel(model_);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideRight);
  // A right-click emits customContextMenuRequested, and this list forwards it as onRightClicked.
  setContextMenuPolicy(Qt::CustomContextMenu);
  setItemDelegate(new RowDelegate(this));
  // One height for every row: a million rows cost no layout.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  // Example: a font 17 px high gives rows max(19, 21) = 21 px tall.
  verticalHeader()->setDefaultSectionSize(std::max(kRowHeight, fontMetrics().height() + 4));
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int col = static_cast<int>(i);
    if (columns[i].width <= 0) {
      // A hidden section cannot be dragged open: the data column stays unseen.
      setColumnHidden(col, true);
    } else {
      setColumnWidth(col, columns[i].width);
    }
  }
  QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
    if (onRightClicked) onRightClicked();
  });
}

int ReportList::SelectedRow() const {
  int first = -1;
  // Returns the lowest selected row, or -1 when nothing is selected. With rows 7 and 3 selected,
  // it returns 3.
  for (const QModelIndex& index : selectionModel()->selectedRows())
    if (first < 0 || index.row() < first) first = index.row();
  return first;
}

QRect ReportList::RowRect(int row) const {
  // Returns an empty rectangle for a row out of range. Otherwise it is the union of the row's
  // visible cells, which is empty when every column is hidden.
  if (row < 0 || row >= model_->rowCount()) return {};
  QRect rect;
  for (int col = 0; col < model_->columnCount(); ++col)
    if (!isColumnHidden(col)) rect |= visualRect(model_->index(row, col));
  return rect;
}

void ReportList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  // The base class runs first, so the selection has moved to the clicked row. Only a double-click
  // on a row, not on empty space, activates.
  if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
      onActivated)
    onActivated();
}

void ReportList::keyPressEvent(QKeyEvent* event) {
  // Enter with no selection goes to the base class as usual.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      selectionModel()->hasSelection()) {
    event->accept();
    if (onActivated) onActivated();
    return;
  }
  QTableView::keyPressEvent(event);
}

// ---- FrameProgressBar ------------------------------------------------------

int FrameMs() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double hz = screen ? screen->refreshRate() : 0.0;
  // Example: 60 Hz gives 17 ms and 144 Hz gives 7 ms. With no screen, or a rate under 10 Hz, 60 Hz
  // is assumed.
  return static_cast<int>(std::lround(1000.0 / (hz >= 10.0 ? hz : 60.0)));
}

FrameProgressBar::FrameProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  frame_.setSingleShot(true);
  frame_.setInterval(FrameMs());
  connect(&frame_, &QTimer::timeout, this, &FrameProgressBar::Apply);
}

void FrameProgressBar::Show(int max, int pos) {
  // The maximum is at least 1 and the position lies within it. For example, Show(0, 5) stores max
  // 1 and position 1.
  max_ = std::max(1, max);
  pos_ = std::clamp(pos, 0, max_);
  if (maximum() == max_ && value() == pos_) return;  // nothing to repaint
  // The first change after a quiet spell shows at once; those that follow
  // within a frame wait for its end and show together.
  if (frame_.isActive()) return;
  Apply();
  frame_.start();
}

void FrameProgressBar::Apply() {
  if (maximum() != max_) setRange(0, max_);
  if (value() != pos_) setValue(pos_);
}

// ---- TreeBox ---------------------------------------------------------------

TreeBox::TreeBox(const std::vector<TreeItem>& items, bool expanded, QWidget* parent)
    : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  setIndentation(16);
  QTreeWidgetItem* group = nullptr;
  for (const TreeItem& def : items) {
    QTreeWidgetItem* item = nullptr;
    // Only two levels: any level of 2 or more goes under the latest top-level item. Such an item
    // before any top-level one becomes top-level itself. items_ keeps definition order.
    if (def.level >= 2 && group != nullptr) {
      item = new QTreeWidgetItem(group);
    } else {
      item = new QTreeWidgetItem(this);
      group = item;
    }
    item->setText(0, QString::fromStdString(def.text));
    if (def.icon != Art::None) item->setIcon(0, ArtIcon(def.icon));
    if (def.bold) {
      QFont f = font();
      f.setBold(true);
      item->setFont(0, f);
    }
    items_.push_back(item);
  }
  for (QTreeWidgetItem* item : items_)
    if (item->childCount() > 0) item->setExpanded(expanded);
}

int TreeBox::SelectedIndex() const {
  const auto selected = selectedItems();
  if (selected.isEmpty()) return -1;
  // Returns the index in definition order, or -1 when nothing is selected.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == selected.front()) return static_cast<int>(i);
  return -1;
}

void TreeBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);  // selects; expands or collapses a group
  if (event->button() == Qt::LeftButton && onDoubleClicked) onDoubleClicked();
}

// ---- EditBox ---------------------------------------------------------------

int WindowsKeyCode(const QKeyEvent* event) {
  // Maps Qt keys to Windows virtual-key codes. Keys without a mapping give 0.
  const int key = event->key();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_End:
      return 35;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    default:
      break;
  }
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return key;  // the same codes as the Windows virtual keys
  // F1 maps to 112 and F12 to 123.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  return 0;
}

void EditBox::keyPressEvent(QKeyEvent* event) {
  const int code = WindowsKeyCode(event);
  // The handler may delete the box. The guard then keeps the base class from running on it.
  QPointer<EditBox> self(this);
  // The handler sees the key before the edit applies it.
  if (onKey) onKey(code);
  if (self) QLineEdit::keyPressEvent(event);
}

// ---- Hyperlink -------------------------------------------------------------

Hyperlink::Hyperlink(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 70, 200));
  setPalette(palette);
}

void Hyperlink::FitToText() {
  // A link is only useful when the whole address shows: it may reach past
  // its rectangle, up to the edge of its parent.
  const int need = fontMetrics().horizontalAdvance(text()) + 2;
  if (need <= width() || parentWidget() == nullptr) return;
  const int room = parentWidget()->width() - x() - 4;
  // Example: a parent 400 px wide, a link at x 300 and 60 px wide, and text needing 150 px give
  // room 96, so the link grows to 96.
  if (room > width()) resize(std::min(need, room), height());
}

void Hyperlink::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Only a release inside the link counts, so dragging off it cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      onClicked)
    onClicked();
}

// ---- BalloonPopup ----------------------------------------------------------

namespace {
constexpr int kTail = 14;      // height of the tail
constexpr int kPad = 10;       // inner margin
constexpr int kMaxText = 300;  // widest text line
constexpr int kShowMs = 8000;
}  // namespace

// A frameless tool window that does not take focus, so showing it leaves the focus where it is.
BalloonPopup::BalloonPopup()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  hideTimer_.setSingleShot(true);
  QObject::connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
}

void BalloonPopup::ShowAt(QPoint point, const QString& text) {
  text_ = text;
  const QFontMetrics fm(font());
  const QRect textRect =
      fm.boundingRect(QRect(0, 0, kMaxText, 2000), Qt::TextWordWrap | Qt::AlignLeft, text_);
  // The balloon is at least 60 px wide.
  const int w = std::max(textRect.width() + 2 * kPad, 60);
  const int h = textRect.height() + 2 * kPad + kTail;
  // Used when no screen is found, either at the point or as the primary screen.
  QRect screen(0, 0, 1280, 800);
  if (QScreen* s = QGuiApplication::screenAt(point))
    screen = s->geometry();
  else if (QScreen* s2 = QGuiApplication::primaryScreen())
    screen = s2->geometry();
  // Above the point with the tail pointing down, unless there is no room.
  tailUp_ = point.y() - h < screen.top();
  int left = point.x() - 24;
  // The max() keeps the range valid when the balloon is wider than the screen; the balloon then
  // starts at the screen's left edge.
  left = std::clamp(left, screen.left(), std::max(screen.left(), screen.right() - w));
  // The tail stays at least 12 px from each side. Example: a point at x 10 on a screen starting at
  // 0 gives left 0 and a tail at 12.
  tailX_ = std::clamp(point.x() - left, 12, w - 12);
  const int top = tailUp_ ? point.y() : point.y() - h;
  setGeometry(left, top, w, h);

  // A shaped window: rounded body plus tail, without needing a compositor.
  QPainterPath path;
  const QRectF body = tailUp_ ? QRectF(0, kTail, w, h - kTail) : QRectF(0, 0, w, h - kTail);
  path.addRoundedRect(body, 7, 7);
  QPolygonF tail;
  if (tailUp_) {
    tail << QPointF(tailX_, 0) << QPointF(tailX_ + 2, kTail + 1) << QPointF(tailX_ + 16, kTail + 1);
  } else {
    tail << QPointF(tailX_, h) << QPointF(tailX_ + 2, h - kTail - 1)
         << QPointF(tailX_ + 16, h - kTail - 1);
  }
  path.addPolygon(tail);
  path.setFillRule(Qt::WindingFill);
  // The mask cuts the window to the body plus tail, so the corners and the area beside the tail
  // are not part of the window.
  setMask(QRegion(path.simplified().toFillPolygon().toPolygon()));
  show();
  raise();
  update();
  // Each ShowAt restarts the 8-second hide timer.
  hideTimer_.start(kShowMs);
}

void BalloonPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = width();
  const int h = height();
  QPainterPath path;
  // The half-pixel offset puts the 1 px outline on whole pixels, so it draws sharp inside the
  // mask.
  const QRectF body = tailUp_ ? QRectF(0.5, kTail + 0.5, w - 1, h - kTail - 1)
                              : QRectF(0.5, 0.5, w - 1, h - kTail - 1);
  path.addRoundedRect(body, 7, 7);
  QPolygonF tail;
  if (tailUp_) {
    tail << QPointF(tailX_, 0.5) << QPointF(tailX_ + 2, kTail + 1)
         << QPointF(tailX_ + 16, kTail + 1);
  } else {
    tail << QPointF(tailX_, h - 0.5) << QPointF(tailX_ + 2, h - kTail - 1)
         << QPointF(tailX_ + 16, h - kTail - 1);
  }
  QPainterPath tailPath;
  tailPath.addPolygon(tail);
  // The union makes the outline run around body and tail as one shape, with no line between them.
  path = path.united(tailPath);
  QLinearGradient fill(0, 0, 0, h);
  fill.setColorAt(0, QColor(255, 255, 250));
  fill.setColorAt(1, QColor(255, 250, 215));
  p.setBrush(fill);
  p.setPen(QPen(QColor(118, 118, 118), 1));
  p.drawPath(path);
  p.setPen(QColor(20, 20, 20));
  const QRect textRect = tailUp_ ? QRect(kPad, kTail + kPad, w - 2 * kPad, h - kTail - 2 * kPad)
                                 : QRect(kPad, kPad, w - 2 * kPad, h - kTail - 2 * kPad);
  p.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text_);
}

void BalloonPopup::mousePressEvent(QMouseEvent*) {
  // A click anywhere on the balloon hides it at once.
  hideTimer_.stop();
  hide();
}

}  // namespace host::qt
