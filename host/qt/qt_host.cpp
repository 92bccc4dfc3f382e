#include <unistd.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QLocale>
#include <QProcess>
#include <QScreen>
#include <QStyleFactory>
#include <QUrl>
#include <cstdlib>

#include "common/text.h"
#include "host/qt/qt_host_impl.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitArtResources() { Q_INIT_RESOURCE(art); }

namespace host::qt {
namespace {

QString ShellOpenFailedText(const QString& path) {
  return QStringLiteral("无法打开：\n%1\n\n系统中可能没有能打开它的程序，或者它已不存在。")
      .arg(path);
}

}  // namespace

QUrl AddressToUrl(const std::string& address) {
  const QByteArray encoded = QByteArray::fromStdString(common::EncodeUrl(address));
  QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
  if (url.scheme().isEmpty()) url = QUrl::fromUserInput(QString::fromLatin1(encoded));
  return url;
}

void QtHost::PrepareProcess() {
  if (QCoreApplication::instance() != nullptr) return;
  // The browser's scene graph in software: with Mesa's software GL the
  // renderer otherwise burns a core whenever the window repaints often.
  setenv("QT_QUICK_BACKEND", "software", 0);
  // With the software scene graph the web engine needs the shared GL
  // context only once it loads, and browser boxes make it then: made here
  // it would load the GL driver before the first window shows, most of the
  // program's start-up time. Another scene graph (one the user chose) draws
  // through OpenGL and needs the context shared from the start.
  if (qgetenv("QT_QUICK_BACKEND") != "software")
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Chromium refuses to run as root with its sandbox; only then is it off.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

QtHost::QtHost() : impl_(std::make_unique<Impl>()) {
  impl_->host = this;
  if (QCoreApplication::instance() == nullptr) {
    PrepareProcess();
    // The command line is not the program's to read: Qt gets a fixed one.
    static int argc = 1;
    static char name[] = "resourcebox";
    static char* argv[] = {name, nullptr};
    impl_->ownApp = std::make_unique<QApplication>(argc, argv);
  }
  InitArtResources();
  if (impl_->ownApp) {
    // The program ends through its own commands, never because its last
    // window went (the main window hides to the tray). An application that
    // loaded the module keeps its own setting: the module's windows do not
    // count for it instead (see BuildWindow).
    QApplication::setQuitOnLastWindowClosed(false);
    // Chinese for Qt's own texts and for the embedded browser, whose
    // language (navigator.language, its own pages) follows the default
    // locale when it starts.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The program's looks; an application that loaded the module keeps its own.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(DefaultFont());
    QApplication::setWindowIcon(ArtIcon(Art::ProgramIcon));
  }
  impl_->dispatcher = new QObject();  // lives in the UI thread
#ifdef RB_TEST_HOOKS
  impl_->dumpTimer = new QTimer(impl_->dispatcher);
  QObject::connect(impl_->dumpTimer, &QTimer::timeout, impl_->dispatcher,
                   [impl = impl_.get()] { impl->CheckDumpRequest(); });
  impl_->dumpTimer->start(1000);
#endif
}

QtHost::~QtHost() {
  for (auto& [name, w] : impl_->windows) {
    w->destroyed = true;
    delete w->widget.data();
  }
  impl_->windows.clear();
  delete impl_->tray;
  delete impl_->dispatcher;
}

// ---- desktop ------------------------------------------------------------------

void QtHost::OpenUrl(const std::string& address) {
  impl_->Ui([&] { QDesktopServices::openUrl(AddressToUrl(address)); });
}

void QtHost::RunProgram(const std::string& path) {
  impl_->Ui([&] { QProcess::startDetached(Q(path), {}); });
}

void QtHost::ShellOpen(const std::string& path) {
  impl_->Ui([&] {
    // The desktop's opener (xdg-open) tells by its exit status whether it
    // found a program for the file; Qt's own opening would only tell
    // whether the opener started. A failure is said in a box that shows the
    // path, so that the user can find the file by other means.
    const QString p = Q(path);
    auto* opener = new QProcess(impl_->dispatcher);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({p});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    Impl* impl = impl_.get();
    auto failed = [impl, opener, p] {
      opener->deleteLater();
      QMessageBox* box =
          impl->MakeBox(S(ShellOpenFailedText(p)), MsgButtons::Ok, MsgIcon::Information, "");
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setWindowModality(Qt::NonModal);
      box->show();
      BringToFront(box);
    };
    QObject::connect(opener, &QProcess::finished, impl->dispatcher,
                     [opener, failed](int code, QProcess::ExitStatus status) {
                       if (status == QProcess::NormalExit && code == 0)
                         opener->deleteLater();
                       else
                         failed();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, impl->dispatcher,
                     [failed](QProcess::ProcessError error) {
                       if (error == QProcess::FailedToStart) failed();
                     });
    opener->start();
  });
}

void QtHost::SetClipboardText(const std::string& text) {
  impl_->Ui([&] {
    // Plain ANSI text: what GBK cannot hold arrives as "?", as it would there.
    const std::string ansi = common::GbkToUtf8(common::Utf8ToGbk(text));
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(Q(ansi));
  });
}

int QtHost::ScreenWidth() {
  return impl_->Ui([] {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
  });
}

}  // namespace host::qt
