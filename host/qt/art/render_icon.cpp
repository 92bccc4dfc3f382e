// Renders an SVG picture into a square PNG of the given size, for the icon
// theme's fixed-size folders and for the pictures the windows take ready
// drawn: render_icon <in.svg> <size> <out.png | out.argb32>. An .argb32 file
// holds the bare premultiplied pixels, row by row, in this machine's byte
// order: what a QImage of Format_ARGB32_Premultiplied holds, taken without
// decoding.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_icon <in.svg> <size> <out.png|out.argb32>\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const int size = std::atoi(argv[2]);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid() || size <= 0) return 1;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  const QString out = QString::fromLocal8Bit(argv[3]);
  if (!out.endsWith(QLatin1String(".argb32"))) return image.save(out, "PNG") ? 0 : 1;
  QFile file(out);
  const auto bytes = static_cast<qint64>(image.sizeInBytes());
  return file.open(QIODevice::WriteOnly) &&
                 file.write(reinterpret_cast<const char*>(image.constBits()), bytes) == bytes
             ? 0
             : 1;
}
