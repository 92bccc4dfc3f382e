/*
 * Answers the web browser control's DWebBrowserEvents2 events for one BrowserEvents sink. Invoke
 * reads each event's reversed argument array through small helpers that unwrap by-reference
 * VARIANTs. It cancels navigations that MayNavigate refuses and every new window, and reports
 * Refused, HandOver or Loaded through Do. IsTop tells the box's own page from frames by comparing
 * IUnknown identity with top_. ConnectBrowserEvents advises the sink and returns the held point
 * and cookie, which DisconnectBrowserEvents later unadvises and releases.
 */
#include "host/win32/browser_events.h"

// After windows.h, which they need.
#include <exdisp.h>
#include <exdispid.h>
#include <shobjidl.h>

#include "common/text.h"
#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// The control passes most arguments as a VARIANT by reference that holds
// the value; take either form.
const VARIANT& Value(const VARIANT& arg) {
  if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) return *arg.pvarVal;
  return arg;
}

// Empty when no BSTR is found; the length comes from SysStringLen, so text after an embedded null
// is kept.
std::string Text(const VARIANT& arg) {
  const VARIANT& v = Value(arg);
  BSTR text = nullptr;
  if (v.vt == VT_BSTR)
    text = v.bstrVal;
  else if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal)
    text = *v.pbstrVal;
  if (!text) return {};
  return U(std::wstring(text, SysStringLen(text)));
}

DWORD Number(const VARIANT& arg) {
  VARIANT v;
  VariantInit(&v);
  // Any numeric or string form is converted to unsigned 32 bits; a failed conversion gives 0, so
  // the flag test on NEWWINDOW3 then fails.
  if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(&Value(arg)), 0, VT_UI4))) return 0;
  return v.ulVal;
}

// Only a by-reference bool can be written back to the control; any other form gives nullptr and
// the caller leaves the event alone.
VARIANT_BOOL* CancelFlag(const VARIANT& arg) {
  if (arg.vt == (VT_BYREF | VT_BOOL)) return arg.pboolVal;
  if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal && arg.pvarVal->vt == (VT_BYREF | VT_BOOL))
    return arg.pvarVal->pboolVal;
  return nullptr;
}

// The pointer is borrowed, not AddRef'd.
IDispatch* Page(const VARIANT& arg) {
  const VARIANT& v = Value(arg);
  if (v.vt == VT_DISPATCH) return v.pdispVal;
  if (v.vt == (VT_BYREF | VT_DISPATCH) && v.ppdispVal) return *v.ppdispVal;
  return nullptr;
}

// Only the address is lowered, so `scheme` must be lowercase: "About:x" matches "about:", while
// "ab" fails at i == 2.
bool StartsWithScheme(const std::string& address, const char* scheme) {
  std::size_t i = 0;
  for (; scheme[i]; ++i) {
    if (i >= address.size()) return false;
    char c = address[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

bool MayNavigate(const std::string& address, bool top) {
  if (common::IsWebPageAddress(address)) return true;
  return !top && (StartsWithScheme(address, "about:") || StartsWithScheme(address, "javascript:"));
}

HRESULT BrowserEvents::QueryInterface(REFIID riid, void** out) {
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG BrowserEvents::Release() {
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

bool BrowserEvents::IsTop(IDispatch* page) const {
  // Not knowing whose page it is, take it as the box's own: the stricter
  // answer.
  if (!page) return true;
  IUnknown* identity = nullptr;
  // COM identity: only IUnknown pointers from QueryInterface compare equal for the same object.
  if (FAILED(page->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return true;
  const bool top = identity == top_;
  identity->Release();
  return top;
}

HRESULT BrowserEvents::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, UINT*) {
  if (!params) return S_OK;
  // Arguments come last first: rgvarg[0] is the last one.
  const UINT n = params->cArgs;
  const VARIANT* args = params->rgvarg;
  switch (id) {
    case DISPID_BEFORENAVIGATE2: {
      // (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
      if (n != 7) return S_OK;
      VARIANT_BOOL* cancel = CancelFlag(args[0]);
      if (!cancel) return S_OK;
      const std::string address = Text(args[5]);
      const bool top = IsTop(Page(args[6]));
      // A refused frame is cancelled silently; only the top page reports Refused.
      if (MayNavigate(address, top)) return S_OK;
      *cancel = VARIANT_TRUE;
      if (top) Do(BrowserAction::Refused, address);
      return S_OK;
    }
    case DISPID_NEWWINDOW3: {
      // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): never a window
      // of the control's own; a click's web page goes to the desktop.
      if (n != 5) return S_OK;
      VARIANT_BOOL* cancel = CancelFlag(args[3]);
      if (!cancel) return S_OK;
      *cancel = VARIANT_TRUE;
      const std::string address = Text(args[0]);
      // Handed over only for a user-initiated request to a web page other than about:blank.
      if ((Number(args[2]) & NWMF_USERINITED) && common::IsWebPageAddress(address) &&
          address != "about:blank")
        Do(BrowserAction::HandOver, address);
      return S_OK;
    }
    case DISPID_NEWWINDOW2: {
      // (ppDisp, Cancel): no address and no sign of a click, so nothing to
      // hand over.
      if (n != 2) return S_OK;
      if (VARIANT_BOOL* cancel = CancelFlag(args[0])) *cancel = VARIANT_TRUE;
      return S_OK;
    }
    case DISPID_DOCUMENTCOMPLETE:
      // (pDisp, URL)
      if (n == 2 && IsTop(Page(args[1]))) Do(BrowserAction::Loaded, Text(args[0]));
      return S_OK;
    default:
      return S_OK;
  }
}

BrowserEventsLink ConnectBrowserEvents(IUnknown* control, BrowserEvents* sink) {
  BrowserEventsLink link;
  IConnectionPointContainer* container = nullptr;
  if (!control || !sink ||
      FAILED(control->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(&container))))
    return link;
  IConnectionPoint* point = nullptr;
  if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
    DWORD cookie = 0;
    // On success the point stays held in the link; on failure it is released so the link stays
    // empty.
    if (SUCCEEDED(point->Advise(static_cast<IDispatch*>(sink), &cookie))) {
      link.point = point;
      link.cookie = cookie;
    } else {
      point->Release();
    }
  }
  container->Release();
  return link;
}

void DisconnectBrowserEvents(BrowserEventsLink& link) {
  if (!link.point) return;
  link.point->Unadvise(link.cookie);
  link.point->Release();
  // Emptied so that a second call returns at the null check.
  link = {};
}

}  // namespace host::win32
