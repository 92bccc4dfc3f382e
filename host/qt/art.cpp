/*
 * Supplies the Qt binding's pictures, pointers and fonts for each Art role. SVG-backed art comes
 * from a pixel file prepared at build time for that square size when one exists, and is otherwise
 * rendered from the SVG at the size asked. The two window backgrounds and the three caption
 * buttons are painted in code. ArtIcon hands out one lazily drawing icon engine per Art, which
 * caches every size and mode it draws, and Background keeps each painted background in a static
 * cache that ArtPixmap scales from.
 */
#include "host/qt/art.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResource>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace host::qt {
namespace {

// Backgrounds, caption buttons and None give null, which sends ArtPixmap to its painted cases.
const char* SvgFile(Art art) {
  switch (art) {
    case Art::ProgramIcon:
      return ":/rb/program.svg";
    case Art::ListPointer:
      return ":/rb/pointer.svg";
    case Art::ToolbarDownloadPage:
      return ":/rb/toolbar_download.svg";
    case Art::ToolbarHome:
      return ":/rb/toolbar_home.svg";
    case Art::ToolbarResources:
      return ":/rb/toolbar_resources.svg";
    case Art::ToolbarShare:
      return ":/rb/toolbar_share.svg";
    case Art::ToolbarFeedback:
      return ":/rb/toolbar_feedback.svg";
    case Art::ToolbarPromote:
      return ":/rb/toolbar_promote.svg";
    case Art::ToolbarSponsor:
      return ":/rb/toolbar_sponsor.svg";
    case Art::ToolbarVideo:
      return ":/rb/toolbar_video.svg";
    case Art::VideoToolbarMain:
      return ":/rb/video_main.svg";
    case Art::VideoToolbarRecruit:
      return ":/rb/video_recruit.svg";
    case Art::VideoToolbarSignIn:
      return ":/rb/video_signin.svg";
    case Art::VideoToolbarSponsor:
      return ":/rb/video_sponsor.svg";
    case Art::VideoToolbarForum:
      return ":/rb/video_forum.svg";
    case Art::TreeFolderArrow:
      return ":/rb/tree_folder_arrow.svg";
    case Art::TreeChart:
      return ":/rb/tree_chart.svg";
    case Art::TreeFolder:
      return ":/rb/tree_folder.svg";
    case Art::TreeMagnifier:
      return ":/rb/tree_magnifier.svg";
    case Art::TreeVideo:
      return ":/rb/tree_video.svg";
    default:
      return nullptr;
  }
}

// ":/rb/x.svg" drawn at build time at size N as ":/rb/baked/x-N.argb32"
// (CMakeLists.txt); null when it was not.
QPixmap BakedPicture(const QString& svgFile, QSize size) {
  // Only square sizes can have a baked file, since the file name carries a single number.
  if (size.width() != size.height()) return QPixmap();
  QString path = svgFile;
  path.replace(QLatin1String(":/rb/"), QLatin1String(":/rb/baked/"));
  path.replace(QLatin1String(".svg"), QStringLiteral("-%1.argb32").arg(size.width()));
  const QResource resource(path);
  if (!resource.isValid()) return QPixmap();
  const QByteArray pixels = resource.uncompressedData();
  const qsizetype rowBytes = qsizetype(size.width()) * 4;
  // The data must be exactly width × height premultiplied ARGB pixels, for example 32 × 32 × 4 =
  // 4096 bytes. Any other length counts as no baked picture.
  if (pixels.size() != rowBytes * size.height()) return QPixmap();
  const QImage view(reinterpret_cast<const uchar*>(pixels.constData()), size.width(), size.height(),
                    rowBytes, QImage::Format_ARGB32_Premultiplied);
  // The image only wraps the resource's bytes, so it is deep-copied before they go out of scope.
  return QPixmap::fromImage(view.copy());
}

QPixmap RenderSvg(const QString& file, QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(file);
  // An unreadable SVG gives a transparent pixmap of the asked size, not a null one.
  if (!renderer.isValid()) return pixmap;
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

// The blue surface with its fine diamond lattice, shared by both
// backgrounds, plus darker caption and status bands.
void PaintSurface(QPainter& p, QSize size) {
  QLinearGradient surface(0, 0, 0, size.height());
  surface.setColorAt(0.0, QColor(42, 104, 178));
  surface.setColorAt(0.45, QColor(60, 130, 200));
  surface.setColorAt(1.0, QColor(52, 118, 190));
  p.fillRect(QRect(QPoint(0, 0), size), surface);

  QRadialGradient glow(QPointF(size.width() * 0.82, size.height() * 0.08), size.width() * 0.45);
  glow.setColorAt(0.0, QColor(255, 255, 255, 46));
  glow.setColorAt(1.0, QColor(255, 255, 255, 0));
  p.fillRect(QRect(QPoint(0, 0), size), glow);

  // Two families of 45-degree lines 10 px apart make 10 x 10 diamonds, crisp
  // single pixels: the pixels where x - y or x + y is a multiple of 10 apart
  // from -h, twice as light where they cross. One 10 x 10 tile of them
  // fills the surface far faster than drawing the lines.
  const int w = size.width();
  const int h = size.height();
  QImage tile(10, 10, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  {
    QPainter t(&tile);
    t.setPen(QColor(255, 255, 255, 20));
    // The double modulo keeps the phase in 0..9 although % of a negative number is negative in
    // C++. For h = 535, -535 % 10 is -5, giving phase 5.
    const int phase = ((-h) % 10 + 10) % 10;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        if (((x - y) % 10 + 10) % 10 == phase) t.drawPoint(x, y);
        if ((x + y) % 10 == phase) t.drawPoint(x, y);
      }
  }
  // An image brush repeats the tile from the painter's origin over the whole rectangle.
  p.fillRect(QRect(0, 0, w, h), QBrush(tile));

  QLinearGradient caption(0, 0, 0, 34);
  caption.setColorAt(0.0, QColor(12, 48, 100, 150));
  caption.setColorAt(1.0, QColor(12, 48, 100, 0));
  p.fillRect(QRect(0, 0, w, 34), caption);
  p.fillRect(QRect(0, 0, w, 1), QColor(255, 255, 255, 70));

  QLinearGradient status(0, h - 24, 0, h);
  status.setColorAt(0.0, QColor(12, 48, 100, 40));
  status.setColorAt(1.0, QColor(12, 48, 100, 120));
  p.fillRect(QRect(0, h - 24, w, 24), status);

  p.setPen(QColor(14, 52, 104));
  p.setBrush(Qt::NoBrush);
  // A w-1 by h-1 rectangle keeps the one-pixel border inside the pixmap.
  p.drawRect(QRect(0, 0, w - 1, h - 1));
}

// White text fitted into `box` (largest size up to `maxPixels`), with a soft
// dark shadow so it reads on the lighter parts of the surface.
void PaintTitle(QPainter& p, const QString& text, QRect box, int maxPixels) {
  QFont font = DefaultFont();
  font.setBold(true);
  int px = maxPixels;
  // Steps down one pixel at a time from maxPixels until the bold text fits the box width, stopping
  // at 10 pixels even if the text is still too wide.
  for (; px > 10; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).horizontalAdvance(text) <= box.width()) break;
  }
  font.setPixelSize(px);
  p.setFont(font);
  p.setPen(QColor(8, 40, 90, 110));
  // The shadow goes first, 2 px right and down, so that the white text covers it.
  p.drawText(box.translated(2, 2), Qt::AlignLeft | Qt::AlignVCenter, text);
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void PaintSubtitle(QPainter& p, const QString& text, QRect box) {
  QFont font = DefaultFont();
  font.setPixelSize(13);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255, 200));
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

QPixmap DrawBackground(Art art) {
  const QSize size(860, 535);
  QPixmap pixmap(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  PaintSurface(p, size);
  // Only the logo, title and subtitle differ. Any Art other than VideoBackground gets the main
  // window's version.
  if (art == Art::VideoBackground) {
    QSvgRenderer(QStringLiteral(":/rb/logo_box.svg")).render(&p, QRectF(606, 34, 62, 62));
    PaintTitle(p, QStringLiteral("教学系统"), QRect(680, 36, 166, 44), 40);
    PaintSubtitle(p, QStringLiteral("在线视频 · 随时学习"), QRect(682, 80, 166, 18));
  } else {
    QSvgRenderer(QStringLiteral(":/rb/logo.svg")).render(&p, QRectF(604, 32, 64, 64));
    PaintTitle(p, QStringLiteral("Kovrin宝盒"), QRect(676, 34, 172, 46), 38);
    PaintSubtitle(p, QStringLiteral("学习资源 · 一站下载"), QRect(678, 80, 170, 18));
  }
  return pixmap;
}

enum class Look { Normal, Hover, Pressed };

QPixmap DrawCaptionButton(Art art, Look look) {
  const QSize size(30, 18);
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  QColor top, bottom;
  // Only the close button turns red, and only when hovered or pressed; every other case uses a
  // blue gradient.
  if (art == Art::CloseButton && look != Look::Normal) {
    top = look == Look::Hover ? QColor(240, 96, 80) : QColor(196, 46, 34);
    bottom = look == Look::Hover ? QColor(200, 40, 28) : QColor(150, 28, 20);
  } else if (look == Look::Hover) {
    top = QColor(104, 168, 232);
    bottom = QColor(52, 118, 196);
  } else if (look == Look::Pressed) {
    top = QColor(28, 78, 146);
    bottom = QColor(40, 96, 168);
  } else {
    top = QColor(74, 140, 214);
    bottom = QColor(36, 94, 170);
  }
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  // The half-pixel inset puts the 1 px outline on whole pixels.
  QRectF frame(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
  p.setPen(QPen(QColor(255, 255, 255, 150), 1));
  p.setBrush(fill);
  p.drawRoundedRect(frame, 3, 3);

  // With antialiasing off, the bar and outline of minimise and maximise land on whole pixels; the
  // close cross turns it back on for its diagonals.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  const QPointF c(14.5, 9.0);  // the glyph centre of the 29 px wide button
  switch (art) {
    case Art::CloseButton: {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(c.x() - 4, c.y() - 4), QPointF(c.x() + 4, c.y() + 4));
      p.drawLine(QPointF(c.x() + 4, c.y() - 4), QPointF(c.x() - 4, c.y() + 4));
      break;
    }
    case Art::MinimiseButton:
      p.fillRect(QRect(10, 11, 9, 2), Qt::white);
      break;
    case Art::MaximiseButton:
      p.setPen(QPen(Qt::white, 1));
      p.drawRect(QRect(10, 4, 9, 8));
      // The second line makes the outline's top edge two pixels thick.
      p.drawLine(10, 5, 19, 5);
      break;
    default:
      break;
  }
  return pixmap;
}

}  // namespace

// SVG-backed roles are tried first, baked and then rendered. Next come the backgrounds, scaled
// from their cached 860 × 535 picture, then the caption buttons in their normal look. Anything
// else is a transparent pixmap of the asked size.
QPixmap ArtPixmap(Art art, QSize size) {
  if (const char* file = SvgFile(art)) {
    const QPixmap baked = BakedPicture(QString::fromLatin1(file), size);
    return baked.isNull() ? RenderSvg(QString::fromLatin1(file), size) : baked;
  }
  if (art == Art::MainBackground || art == Art::VideoBackground)
    return Background(art).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (art == Art::CloseButton || art == Art::MinimiseButton || art == Art::MaximiseButton)
    return DrawCaptionButton(art, Look::Normal).scaled(size);
  QPixmap empty(size);
  empty.fill(Qt::transparent);
  return empty;
}

namespace {

// Pictures drawn only at the sizes really asked for, each once: drawing
// every size of every icon up front was most of the program's start-up.
class ArtIconEngine : public QIconEngine {
 public:
  explicit ArtIconEngine(Art art) : art_(art) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    if (size.isEmpty()) return QPixmap();
    // The width goes in the high 32 bits, the height is shifted by 4 and the mode fills the low
    // bits: 32 × 32 in Normal mode gives (32 << 32) | 512. The state is not part of the key.
    const quint64 key = (quint64(size.width()) << 32) | (quint64(size.height()) << 4) | mode;
    auto it = cache_.find(key);
    if (it != cache_.end()) return *it;
    QPixmap picture = ArtPixmap(art_, size);
    // Looks other than Normal are derived from the normal picture by the application style.
    if (mode != QIcon::Normal) {
      QStyleOption option;
      option.palette = QGuiApplication::palette();
      picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
    }
    return *cache_.insert(key, picture);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // Draws in device pixels. A 16 × 16 rect at ratio 2 asks for a 32 × 32 picture marked with
    // ratio 2, so it fills 16 × 16 logical pixels. Without a device the ratio is 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, picture);
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  // What window managers and the tray are offered, all drawn and sent to
  // the display server when a window shows. Up to 128: a 256 picture alone
  // would be three quarters of that work and data, and the desktop takes
  // large icons from the installed icon theme instead.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int s : {16, 20, 24, 32, 48, 64, 128}) sizes << QSize(s, s);
    return sizes;
  }

  QIconEngine* clone() const override { return new ArtIconEngine(*this); }
  QString key() const override { return QStringLiteral("rb-art"); }

 private:
  Art art_;
  QHash<quint64, QPixmap> cache_;
};

}  // namespace

QIcon ArtIcon(Art art) {
  // One icon per Art for the program's life, so all controls of a role share one engine and its
  // cached pictures; Art::None is cached as a null icon.
  static QHash<int, QIcon> cache;
  auto it = cache.find(static_cast<int>(art));
  if (it != cache.end()) return *it;
  QIcon icon;
  if (art != Art::None) icon = QIcon(new ArtIconEngine(art));
  cache.insert(static_cast<int>(art), icon);
  return icon;
}

const QPixmap& Background(Art art) {
  // Each background is painted on first request and kept; the returned reference points into this
  // static cache.
  static QHash<int, QPixmap> cache;
  auto it = cache.find(static_cast<int>(art));
  if (it == cache.end()) it = cache.insert(static_cast<int>(art), DrawBackground(art));
  return *it;
}

// The three states are drawn at the fixed 30 × 18, whatever size the control has.
ButtonLooks PictureButtonLooks(Art art) {
  ButtonLooks looks;
  looks.normal = DrawCaptionButton(art, Look::Normal);
  looks.hover = DrawCaptionButton(art, Look::Hover);
  looks.pressed = DrawCaptionButton(art, Look::Pressed);
  looks.disabled = looks.normal;  // the disabled maximise button keeps its glyph
  return looks;
}

QCursor ArtCursor(Art art) {
  // Every Art except ListPointer gets the standard arrow. The pointer picture is drawn once at 32
  // × 32 and given the hot spot (6, 2).
  if (art != Art::ListPointer) return QCursor(Qt::ArrowCursor);
  // One picture for the main window's four lists and the video window's.
  static QPixmap picture;
  if (picture.isNull()) picture = ArtPixmap(Art::ListPointer, QSize(32, 32));
  return QCursor(picture, 6, 2);
}

QFont DefaultFont() {
  QFont font;
  // Two families in order of preference at 12 pixels; the second serves where the first is
  // missing.
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(12);
  return font;
}

QFont FontFor(const Font& desc, const QFont& base) {
  QFont font = base;
  const std::string& face = desc.face;
  // The four KaiTi spellings map to a fixed family list. An empty face or the one other name
  // checked keeps base's families, and any other face is tried first with a fallback behind it.
  if (face == "楷体" || face == "楷体_GB2312" || face == "KaiTi" || face == "KaiTi_GB2312") {
    font.setFamilies({QStringLiteral("AR PL UKai CN"), QStringLiteral("WenQuanYi Micro Hei")});
  } else if (!face.empty() && face != "宋体") {
    font.setFamilies({QString::fromStdString(face), QStringLiteral("WenQuanYi Micro Hei")});
  }
  // A height of 0 keeps base's size. Bold is only ever added, so a bold base stays bold.
  if (desc.pixelHeight > 0) font.setPixelSize(desc.pixelHeight);
  if (desc.bold) font.setBold(true);
  return font;
}

}  // namespace host::qt
