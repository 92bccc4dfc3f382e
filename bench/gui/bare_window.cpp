// The start-up baseline for tests/gui/measure.py: a bare Qt Widgets window
// as large as the main window and frameless like it, titled like it, started
// the same way. Whatever the program needs beyond this shows in the ratio.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("bare"));
  window.setGeometry(50, 50, 860, 540);
  window.show();
  return QApplication::exec();
}
