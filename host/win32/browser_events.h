// What a browser box's control may do on its own: the control's events
// (DWebBrowserEvents2) answered before it acts. Pages come over plain HTTP
// and whoever is on the way writes them, so a page's links, redirects,
// scripts and new windows are held to what the box itself may show.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ocidl.h>

#include <functional>
#include <string>

namespace host::win32 {

enum class BrowserAction {
  // The box's own page was sent to an address that is not a web page; it
  // stays where it was, and the box says so.
  Refused,
  // A click asked for a new window on a web page: the desktop's browser
  // shows it.
  HandOver,
  // The box's own page has loaded, from the address.
  Loaded,
};

// The event sink of one control. `top` identifies the control's own page
// (the IUnknown of the control): events of frames inside it carry another
// object. It is only compared, never called, and need not outlive the sink.
// Actions reach `act` on the thread that fires the events, inside the
// event: `act` should only note them and act after the event returns.
class BrowserEvents final : public IDispatch {
 public:
  using Act = std::function<void(BrowserAction, const std::string& address)>;
  BrowserEvents(IUnknown* top, Act act) : top_(top), act_(std::move(act)) {}
  BrowserEvents(const BrowserEvents&) = delete;
  BrowserEvents& operator=(const BrowserEvents&) = delete;

  // No more actions, from now on: the box is going away while the control
  // may still hold the sink.
  void Forget() { act_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch: the control calls Invoke only.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override;

 private:
  ~BrowserEvents() = default;
  bool IsTop(IDispatch* page) const;
  void Do(BrowserAction action, const std::string& address) {
    if (act_) act_(action, address);
  }

  IUnknown* top_;
  Act act_;
  ULONG refs_ = 1;
};

// Whether a page of the box may go to `address`: the box's own page
// (`top`) to web pages only; a frame inside it also to about: and
// javascript: addresses, which stay inside the page.
bool MayNavigate(const std::string& address, bool top);

// The sink connected to the control's events: the connection point (held)
// and the cookie, both empty when the control has none.
struct BrowserEventsLink {
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
};
BrowserEventsLink ConnectBrowserEvents(IUnknown* control, BrowserEvents* sink);
// Undoes ConnectBrowserEvents; the link is empty after it.
void DisconnectBrowserEvents(BrowserEventsLink& link);

}  // namespace host::win32
