#include "host/qt/browser_box.h"

#include <QDesktopServices>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "host/qt/qt_host_impl.h"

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

}  // namespace

bool PageCouldNotLoad(int errorDomain, int code) {
  constexpr int kAborted = -3;  // the engine's ERR_ABORTED
  const auto domain = static_cast<QWebEngineLoadingInfo::ErrorDomain>(errorDomain);
  if (domain == QWebEngineLoadingInfo::NoErrorDomain ||
      domain == QWebEngineLoadingInfo::HttpStatusCodeDomain)
    return false;
  return code != kAborted;
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
  // A throw-away page: its first address goes to the default browser.
  auto* page = new QWebEnginePage(profile(), this);
  QObject::connect(page, &QWebEnginePage::urlChanged, page, [page](const QUrl& url) {
    if (url.isEmpty() || url.scheme() == QLatin1String("about")) return;
    QDesktopServices::openUrl(url);
    page->deleteLater();
  });
  return page;
}

BrowserBox::BrowserBox(QWidget* parent) : QWidget(parent) {}

void BrowserBox::SetUrl(const QUrl& url) {
  if (view_)
    view_->setUrl(url);
  else
    pending_ = url;
}

QUrl BrowserBox::url() const { return view_ ? view_->url() : pending_; }

QString BrowserBox::title() const { return view_ ? view_->title() : QString(); }

void BrowserBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!view_) StartEngine();
}

void BrowserBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) view_->setGeometry(rect());
}

void BrowserBox::StartEngine() {
  static bool profileSet = false;
  if (!profileSet) {
    // Pages are asked for in the program's language.
    profileSet = true;
    QWebEngineProfile::defaultProfile()->setHttpAcceptLanguage(QStringLiteral("zh-CN,zh;q=0.9"));
  }
  auto* view = new QWebEngineView(this);
  view->setPage(new BrowserPage(view));
  // The engine's own error page is English: ours says it in Chinese.
  view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  QObject::connect(view->page(), &QWebEnginePage::loadingChanged, view,
                   [view](const QWebEngineLoadingInfo& info) {
                     if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
                     if (!PageCouldNotLoad(info.errorDomain(), info.errorCode())) return;
                     view->page()->setHtml(LoadErrorPage(info.url().toString()), info.url());
                   });
  view->setGeometry(rect());
  if (cursor().shape() != Qt::ArrowCursor) view->setCursor(cursor());
  view_ = view;
  view->show();
  if (!pending_.isEmpty()) view->setUrl(pending_);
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
