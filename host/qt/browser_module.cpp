// The web engine behind browser boxes, in a library of its own
// (resourcebox-browser.so beside the program) that BrowserBox loads the
// first time a box has to show a page. Until then neither the engine's
// libraries nor its processes are in memory, and the program starts as
// fast as a plain Qt window.
//
// The box sees the view only as a QWidget with the "url" and "title"
// properties, so nothing of the engine appears in the binding's headers.
#include "host/qt/browser_module.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "common/error_page.h"

namespace host::qt {
namespace {

QString LoadErrorPage(const QString& address) {
  return QString::fromStdString(common::CannotOpenPageHtml(address.toStdString()));
}

// Pages come over plain HTTP: whoever is on the way writes them. A page
// may go to other web pages, never to local files or to addresses that
// start other programs (smb:, ssh:, a custom handler).
bool IsWebPage(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         url == QUrl(QStringLiteral("about:blank"));
}

// What a frame inside a web page may load besides web pages.
bool IsFrameContent(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return IsWebPage(url) || scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
         scheme == QLatin1String("blob");
}

// The first address of a page that asked for a new window goes to the
// user's default browser when it is a web page; the page itself loads
// nothing.
class HandOverPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame) return false;
    if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank"))) return true;
    if (IsWebPage(url)) QDesktopServices::openUrl(url);
    deleteLater();
    return false;
  }
};

class BrowserPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

  // Our own page in place of one that could not load or was refused.
  void ShowErrorPage(const QUrl& address, const QUrl& base) {
    showingErrorPage_ = true;
    setHtml(LoadErrorPage(address.toString()), base);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (!isMainFrame) return IsFrameContent(url) && url.scheme().toLower() != QLatin1String("file");
    // Our error page may come as a data: address; nothing else may.
    const bool ours = showingErrorPage_ && url.scheme().toLower() == QLatin1String("data");
    showingErrorPage_ = false;
    if (ours) return true;
    if (IsWebPage(url)) return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // Refused where it is asked for, and said so in the box: after this
    // call returns, as the page cannot be replaced from inside it.
    const QPointer<BrowserPage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, url] {
          if (self) self->ShowErrorPage(url, QUrl(QStringLiteral("about:blank")));
        },
        Qt::QueuedConnection);
    return false;
  }

  // Links with a target, and windows a script opens in answer to a click
  // (scripts cannot open windows on their own: see the settings below).
  QWebEnginePage* createWindow(WebWindowType) override { return new HandOverPage(profile(), this); }

 private:
  bool showingErrorPage_ = false;
};

}  // namespace

bool PageCouldNotLoad(int errorDomain, int code) {
  constexpr int kAborted = -3;  // the engine's ERR_ABORTED
  const auto domain = static_cast<QWebEngineLoadingInfo::ErrorDomain>(errorDomain);
  if (domain == QWebEngineLoadingInfo::NoErrorDomain ||
      domain == QWebEngineLoadingInfo::HttpStatusCodeDomain)
    return false;
  return code != kAborted;
}

}  // namespace host::qt

extern "C" RB_BROWSER_EXPORT QWidget* rb_browser_create_view(QWidget* parent) {
  using namespace host::qt;
  static bool profileSet = false;
  if (!profileSet) {
    // Pages are asked for in the program's language.
    profileSet = true;
    QWebEngineProfile::defaultProfile()->setHttpAcceptLanguage(QStringLiteral("zh-CN,zh;q=0.9"));
  }
  auto* view = new QWebEngineView(parent);
  auto* page = new BrowserPage(view);
  view->setPage(page);
  QWebEngineSettings* settings = view->settings();
  // The engine's own error page is English: ours says it in Chinese.
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  // No window without the user's click, and no page reads local files.
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  QObject::connect(page, &QWebEnginePage::loadingChanged, view,
                   [page](const QWebEngineLoadingInfo& info) {
                     if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
                     if (!PageCouldNotLoad(info.errorDomain(), info.errorCode())) return;
                     page->ShowErrorPage(info.url(), info.url());
                   });
  return view;
}
