// What the browser library (browser_module.cpp) offers browser boxes.
#pragma once

#include <QtGlobal>

class QWidget;

#define RB_BROWSER_EXPORT Q_DECL_EXPORT

// The library's file name, looked for beside the program (or the module
// that carries the window services).
#define RB_BROWSER_LIBRARY "resourcebox-browser.so"

// A web view, a child of `parent`, with the properties "url" (read and
// write: writing loads the page) and "title" (read).
extern "C" RB_BROWSER_EXPORT QWidget* rb_browser_create_view(QWidget* parent);
using RbBrowserCreateView = QWidget* (*)(QWidget* parent);

namespace host::qt {

// Failures that mean the page never arrived (no connection, no such host,
// refused, timed out, a broken answer); not an aborted load (a newer
// address replaced it) and not an HTTP error status, whose page the server
// sent itself and which is shown as it came.
bool PageCouldNotLoad(int errorDomain, int code);

}  // namespace host::qt
