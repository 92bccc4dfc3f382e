// The window services inside an application that already has its own Qt
// application object (a Qt program that loads the update module): they use
// that object and leave its settings alone. A process of its own, as the
// application object must exist before the host.
#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "gtest/gtest.h"
#include "host/qt/qt_host.h"

namespace {

QWidget* TopLevel(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == title) return w;
  return nullptr;
}

TEST(QtHostInForeignApp, LeavesTheApplicationsQuitRuleAndItsWindowsDoNotEndIt) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "foreign";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
  const QLocale locale;

  host::qt::QtHost host;
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
  EXPECT_EQ(QLocale(), locale);  // the application's language stays its own

  host::WindowDef def;
  def.name = "ModuleWindow";
  def.title = "module window";
  def.rect = {10, 10, 200, 100};
  host.LoadWindow(def, false);
  QWidget* window = TopLevel(QStringLiteral("module window"));
  ASSERT_NE(window, nullptr);
  // Closing it is not the application's last window closing.
  EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
  host.DestroyWindow("ModuleWindow");
}

}  // namespace
