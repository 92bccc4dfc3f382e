#include "host/qt/browser_box.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QOpenGLContext>

#include "host/qt/browser_module.h"
#include "host/qt/qt_host_impl.h"

// Qt's own, exported but not in its public headers.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace host::qt {
namespace {

// Folders the browser library may be in: the one of the file that carries
// this code (the program, or the update module inside another program),
// then the program's own.
QStringList LibraryFolders() {
  QStringList folders;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryFolders), &info) != 0 && info.dli_fname != nullptr &&
      QByteArray(info.dli_fname).contains('/'))
    folders << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!self.isEmpty()) folders << QFileInfo(self).path();
  folders.removeDuplicates();
  return folders;
}

// The web engine asks for the application's shared GL context, which Qt
// makes at start only when told to before the application object exists.
// Made at start it loads the GL driver before the first window shows (most
// of the program's start-up), so it is made here, just before the engine
// loads, and the engine is told so.
void ShareGlContext() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (qt_gl_global_share_context() != nullptr) return;
  auto* context = new QOpenGLContext();  // lives as long as the engine
  context->create();
  qt_gl_set_global_share_context(context);
}

RbBrowserCreateView BrowserFactory() {
  static RbBrowserCreateView factory = [] {
    for (const QString& folder : LibraryFolders()) {
      const QString path = QDir(folder).filePath(QStringLiteral(RB_BROWSER_LIBRARY));
      if (!QFileInfo::exists(path)) continue;
      ShareGlContext();
      // Never unloaded: its views and the engine live until the program ends.
      auto* library = new QLibrary(path);
      if (auto create =
              reinterpret_cast<RbBrowserCreateView>(library->resolve("rb_browser_create_view")))
        return create;
      qWarning("browser library %s: %s", qPrintable(path), qPrintable(library->errorString()));
    }
    return RbBrowserCreateView{nullptr};
  }();
  return factory;
}

}  // namespace

BrowserBox::BrowserBox(QWidget* parent) : QWidget(parent) {}

void BrowserBox::SetUrl(const QUrl& url) {
  if (view_)
    view_->setProperty("url", url);
  else
    pending_ = url;
}

QUrl BrowserBox::url() const { return view_ ? view_->property("url").toUrl() : pending_; }

QString BrowserBox::title() const {
  return view_ ? view_->property("title").toString() : QString();
}

void BrowserBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!view_) StartEngine();
}

void BrowserBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) view_->setGeometry(rect());
}

void BrowserBox::StartEngine() {
  QWidget* view = nullptr;
  if (RbBrowserCreateView create = BrowserFactory()) {
    view = create(this);
  } else {
    // A damaged installation: say so where the page would be. The address
    // still reads back (a property of the note).
    auto* note = new QLabel(QStringLiteral("无法显示网页：找不到网页组件 %1。\n请重新安装本程序。")
                                .arg(QStringLiteral(RB_BROWSER_LIBRARY)),
                            this);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    view = note;
  }
  view->setGeometry(rect());
  if (cursor().shape() != Qt::ArrowCursor) view->setCursor(cursor());
  view_ = view;
  view->show();
  if (!pending_.isEmpty()) view->setProperty("url", pending_);
  pending_.clear();
}

// ---- the service operation -------------------------------------------------

void QtHost::Navigate(const ControlRef& browser, const std::string& address) {
  impl_->Ui([&] {
    auto* view = impl_->Widget<BrowserBox>(browser);
    if (!view) return;
    if (address.empty()) {
      view->SetUrl(QUrl(QStringLiteral("about:blank")));
      return;
    }
    view->SetUrl(AddressToUrl(address));
  });
}

}  // namespace host::qt
