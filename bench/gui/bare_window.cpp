// The start-up baseline for tests/gui/measure.py: a bare Qt Widgets window
// as large as the main window and frameless like it, titled like it, started
// the same way. Whatever the program needs beyond this shows in the ratio.
// A second argument, a period in ms, adds a timer that does nothing: the
// baseline of the CPU a timer of that period costs on the machine at hand.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("bare"));
  window.setGeometry(50, 50, 860, 540);
  window.show();
  QTimer tick;
  if (argc > 2) {
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(std::atoi(argv[2]));
  }
  return QApplication::exec();
}
