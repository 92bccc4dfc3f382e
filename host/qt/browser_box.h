// Browser boxes. The web engine (a process of its own and its helpers, a
// few hundred megabytes) starts only when a box first has to show a page:
// until its tab page or window is on screen the box is a plain widget that
// keeps the address it was given and loads it then.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

class QWebEngineView;

namespace host::qt {

// Web pages that ask for a new window (links with a target) open in the
// user's default browser instead of nowhere.
class BrowserPage : public QWebEnginePage {
  Q_OBJECT

 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
};

class BrowserBox : public QWidget {
  Q_OBJECT

 public:
  explicit BrowserBox(QWidget* parent);

  // Loads `url` now when the engine runs, else when the box is first shown.
  void SetUrl(const QUrl& url);
  // The address loaded or waiting to be.
  QUrl url() const;
  QString title() const;
  // nullptr until the box has been shown.
  QWebEngineView* view() const { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StartEngine();

  QWebEngineView* view_ = nullptr;
  QUrl pending_;
};

// Failures that mean the page never arrived (no connection, no such host,
// refused, timed out, a broken answer); not an aborted load (a newer
// address replaced it) and not an HTTP error status, whose page the server
// sent itself and which is shown as it came.
bool PageCouldNotLoad(int errorDomain, int code);

}  // namespace host::qt
