// The browser box: the system's web browser control (IWebBrowser2) in-place
// activated inside the box's window, its events answered by BrowserEvents.
// The box's window keeps the last address as its text; where the control
// cannot be had, or its events cannot be, the box stays a blank surface and
// nothing else changes.
#include <windows.h>
// After windows.h, which they need.
#include <exdisp.h>
#include <mshtml.h>
#include <ole2.h>

#include <new>
#include <vector>

#include "common/error_page.h"
#include "common/text.h"
#include "host/win32/browser_events.h"
#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// The container side of OLE in-place activation, as little of it as the
// control asks for: a client site, an in-place site and a frame, all on the
// box's window.
class Site final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
 public:
  explicit Site(HWND box) : box_(box) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IOleClientSite)
      *out = static_cast<IOleClientSite*>(this);
    else if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow)
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (riid == IID_IOleInPlaceFrame || riid == IID_IOleInPlaceUIWindow)
      *out = static_cast<IOleInPlaceFrame*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (shared by the site and the frame)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
    *out = box_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                             LPRECT pos, LPRECT clip,
                                             LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    *doc = nullptr;
    GetClientRect(box_, pos);
    GetClientRect(box_, clip);
    info->fMDIApp = FALSE;
    info->hwndFrame = GetAncestor(box_, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow / IOleInPlaceFrame
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
    return INPLACE_E_NOTOOLSPACE;
  }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

 private:
  HWND box_;
  ULONG refs_ = 1;
};

struct Browser {
  IOleObject* object = nullptr;
  IWebBrowser2* web = nullptr;
  BrowserEvents* events = nullptr;
  BrowserEventsLink link;
  // What the events asked for, done once they have returned
  // (kMsgBrowserActions): the refused address to name on the error page,
  // web pages for the desktop's browser.
  bool refused = false;
  std::string refusedAddress;
  std::vector<std::string> handOvers;
  bool actionsPosted = false;
  // The error page waits for the blank page it is written into.
  bool errorPageDue = false;
  bool errorPageLoaded = false;
  std::string errorPageAddress;
};

constexpr const wchar_t* kBrowserProp = L"RbWebBrowser";

// The major version of the system's browser engine, 0 when unknown. Since
// version 10 "Version" reads 9.1x and the true one is in "svcVersion".
int EngineVersion() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return 0;
  int major = 0;
  for (const wchar_t* name : {L"svcVersion", L"Version"}) {
    wchar_t text[64] = {0};
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      major = static_cast<int>(wcstol(text, nullptr, 10));
      if (major > 0) break;
    }
  }
  RegCloseKey(key);
  return major;
}

// Without this the control renders every page as version 7 of the engine
// did. The setting is read per program name, from the current user's
// hive (no rights needed), when the engine is first loaded.
void AskForNewestDocumentMode() {
  const int version = EngineVersion();
  DWORD mode = version >= 11   ? 11001
               : version == 10 ? 10001
               : version == 9  ? 9999
               : version == 8  ? 8888
                               : 0;
  if (mode == 0) return;
  wchar_t path[MAX_PATH] = {0};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
                      L"FEATURE_BROWSER_EMULATION",
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
  RegCloseKey(key);
}

void Navigate(Browser& browser, const std::string& address) {
  // As at every boundary: GBK bytes, percent-escaped.
  BSTR url = SysAllocString(W(common::EncodeUrl(address)).c_str());
  VARIANT empty;
  VariantInit(&empty);
  browser.web->Navigate(url, &empty, &empty, &empty, &empty);
  SysFreeString(url);
}

// The program's own page naming the address, written into a blank page:
// the control loads nothing but web pages, so the page cannot come from a
// file or a resource.
void ShowErrorPage(Browser& browser, const std::string& address) {
  browser.errorPageDue = true;
  browser.errorPageLoaded = false;
  browser.errorPageAddress = address;
  Navigate(browser, "about:blank");
}

void WriteErrorPage(Browser& browser) {
  browser.errorPageDue = false;
  browser.errorPageLoaded = false;
  IDispatch* document = nullptr;
  if (FAILED(browser.web->get_Document(&document)) || !document) return;
  IHTMLDocument2* html = nullptr;
  if (SUCCEEDED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&html)))) {
    if (SAFEARRAY* lines = SafeArrayCreateVector(VT_VARIANT, 0, 1)) {
      VARIANT* line = nullptr;
      if (SUCCEEDED(SafeArrayAccessData(lines, reinterpret_cast<void**>(&line)))) {
        line->vt = VT_BSTR;
        line->bstrVal =
            SysAllocString(W(common::CannotOpenPageHtml(browser.errorPageAddress)).c_str());
        SafeArrayUnaccessData(lines);
        html->write(lines);
        html->close();
      }
      SafeArrayDestroy(lines);  // frees the text with it
    }
    html->Release();
  }
  document->Release();
}

void Note(HWND box, Browser& browser, BrowserAction action, const std::string& address) {
  switch (action) {
    case BrowserAction::Refused:
      browser.refused = true;
      browser.refusedAddress = address;
      break;
    case BrowserAction::HandOver:
      browser.handOvers.push_back(address);
      break;
    case BrowserAction::Loaded:
      // Only the blank page the error page goes into; a page that was on
      // its way before may finish first.
      if (!browser.errorPageDue || address != "about:blank") return;
      browser.errorPageLoaded = true;
      break;
  }
  if (!browser.actionsPosted) browser.actionsPosted = PostMessageW(box, kMsgBrowserActions, 0, 0);
}

}  // namespace

void RunBrowserActions(HWND box) {
  auto* browser = static_cast<Browser*>(GetPropW(box, kBrowserProp));
  if (!browser || !browser->web) return;
  browser->actionsPosted = false;
  if (browser->refused) {
    browser->refused = false;
    ShowErrorPage(*browser, browser->refusedAddress);
  } else if (browser->errorPageDue && browser->errorPageLoaded) {
    WriteErrorPage(*browser);
  }
  std::vector<std::string> handOvers;
  handOvers.swap(browser->handOvers);
  if (Win32Host::Impl* impl = CurrentImpl())
    for (const std::string& address : handOvers) impl->host->OpenUrl(address);
}

bool TranslateBrowserKey(MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
  // The control's own windows lie inside the box: walk up to it.
  for (HWND h = msg.hwnd; h; h = GetParent(h)) {
    if (auto* browser = static_cast<Browser*>(GetPropW(h, kBrowserProp))) {
      IOleInPlaceActiveObject* active = nullptr;
      if (!browser->web || FAILED(browser->web->QueryInterface(IID_IOleInPlaceActiveObject,
                                                               reinterpret_cast<void**>(&active))))
        return false;
      const bool taken = active->TranslateAccelerator(&msg) == S_OK;
      active->Release();
      return taken;
    }
    if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
  }
  return false;
}

void AttachWebBrowser(HWND box) {
  // OLE on the UI thread, once; the update module (loaded under the loader
  // lock) has no browser box and never gets here.
  static bool oleReady = [] {
    AskForNewestDocumentMode();
    return SUCCEEDED(OleInitialize(nullptr));
  }();
  if (!oleReady || !box) return;
  auto* browser = new (std::nothrow) Browser;
  if (!browser) return;
  Site* site = new (std::nothrow) Site(box);
  if (!site) {
    delete browser;
    return;
  }
  RECT r;
  GetClientRect(box, &r);
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IOleObject, reinterpret_cast<void**>(&browser->object)));
  ok = ok && SUCCEEDED(browser->object->SetClientSite(site));
  if (ok) OleSetContainedObject(browser->object, TRUE);
  ok = ok &&
       SUCCEEDED(browser->object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, -1, box, &r));
  ok = ok && SUCCEEDED(browser->object->QueryInterface(IID_IWebBrowser2,
                                                       reinterpret_cast<void**>(&browser->web)));
  site->Release();  // the control holds it while it needs it
  // A control whose events cannot be answered would follow any page
  // anywhere: none then.
  if (ok) {
    IUnknown* identity = nullptr;
    ok = SUCCEEDED(browser->web->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    if (ok) {
      browser->events = new (std::nothrow)
          BrowserEvents(identity, [box, browser](BrowserAction action, const std::string& address) {
            Note(box, *browser, action, address);
          });
      identity->Release();  // only compared
      if (browser->events) browser->link = ConnectBrowserEvents(browser->web, browser->events);
      ok = browser->link.point != nullptr;
    }
  }
  if (!ok) {
    if (browser->events) {
      browser->events->Forget();
      browser->events->Release();
    }
    if (browser->web) browser->web->Release();
    if (browser->object) {
      browser->object->Close(OLECLOSE_NOSAVE);
      browser->object->Release();
    }
    delete browser;
    return;
  }
  browser->web->put_Silent(VARIANT_TRUE);
  SetPropW(box, kBrowserProp, browser);
}

void NavigateWebBrowser(HWND box, const std::string& address) {
  auto* browser = static_cast<Browser*>(GetPropW(box, kBrowserProp));
  if (!browser || !browser->web) return;
  // Only web pages: a file: or network-share address would show local
  // files or open a connection to the share.
  if (common::IsWebPageAddress(address))
    Navigate(*browser, address);
  else
    ShowErrorPage(*browser, address);
}

IWebBrowser2* WebBrowserControl(HWND box) {
  auto* browser = static_cast<Browser*>(GetPropW(box, kBrowserProp));
  return browser ? browser->web : nullptr;
}

void ResizeWebBrowser(HWND box) {
  auto* browser = static_cast<Browser*>(GetPropW(box, kBrowserProp));
  if (!browser || !browser->web) return;
  RECT r;
  GetClientRect(box, &r);
  browser->web->put_Width(r.right);
  browser->web->put_Height(r.bottom);
}

void DetachWebBrowser(HWND box) {
  auto* browser = static_cast<Browser*>(RemovePropW(box, kBrowserProp));
  if (!browser) return;
  // The control may fire events while it closes: they find no box.
  if (browser->events) browser->events->Forget();
  DisconnectBrowserEvents(browser->link);
  if (browser->events) browser->events->Release();
  if (browser->web) browser->web->Release();
  if (browser->object) {
    browser->object->Close(OLECLOSE_NOSAVE);
    browser->object->SetClientSite(nullptr);
    browser->object->Release();
  }
  delete browser;
}

}  // namespace host::win32
