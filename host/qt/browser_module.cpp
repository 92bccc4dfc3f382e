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
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace host::qt {
namespace {

QString LoadErrorPage(const QString& address) {
  return QStringLiteral(
             "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
             "<title>无法打开网页</title><style>body{font-family:sans-serif;margin:24px;"
             "color:#333}h1{font-size:18px}p{font-size:13px}code{word-break:break-all}"
             "</style></head><body><h1>无法打开网页</h1><p>无法连接到 <code>%1</code>。</p>"
             "<p>服务器可能暂时关闭，或网络连接有问题。请稍后再试。</p></body></html>")
      .arg(address.toHtmlEscaped());
}

// Web pages that ask for a new window (links with a target) open in the
// user's default browser instead of nowhere.
class BrowserPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  QWebEnginePage* createWindow(WebWindowType) override {
    // A throw-away page: its first address goes to the default browser.
    auto* page = new QWebEnginePage(profile(), this);
    QObject::connect(page, &QWebEnginePage::urlChanged, page, [page](const QUrl& url) {
      if (url.isEmpty() || url.scheme() == QLatin1String("about")) return;
      QDesktopServices::openUrl(url);
      page->deleteLater();
    });
    return page;
  }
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
  view->setPage(new BrowserPage(view));
  // The engine's own error page is English: ours says it in Chinese.
  view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  QObject::connect(view->page(), &QWebEnginePage::loadingChanged, view,
                   [view](const QWebEngineLoadingInfo& info) {
                     if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
                     if (!PageCouldNotLoad(info.errorDomain(), info.errorCode())) return;
                     view->page()->setHtml(LoadErrorPage(info.url().toString()), info.url());
                   });
  return view;
}
