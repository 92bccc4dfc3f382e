// Browser boxes. The web engine (its libraries, a process of its own and
// its helpers, a few hundred megabytes) starts only when a box first has to
// show a page: until its tab page or window is on screen the box is a plain
// widget that keeps the address it was given and loads it then. The engine
// lives in a library of its own that is loaded at that moment
// (browser_module.h).
#pragma once

#include <QUrl>
#include <QWidget>

namespace host::qt {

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
  QWidget* view() const { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StartEngine();

  QWidget* view_ = nullptr;
  QUrl pending_;
};

}  // namespace host::qt
