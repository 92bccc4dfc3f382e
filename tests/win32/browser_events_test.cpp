// The browser box's event sink as the control drives it: DISPPARAMS laid
// out as the control lays them out (arguments last first, most of them as
// VARIANTs by reference, Cancel as a VARIANT_BOOL by reference), the
// connection made and undone against a stand-in connection point and
// against the system's own control. Runs under Wine (wine_browser_events.sh).
#include <windows.h>
// After windows.h, which they need.
#include <exdisp.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <ole2.h>
#include <olectl.h>
#include <shobjidl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/win32/browser_events.h"
#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// A page of the control: the control's own (top) or a frame inside it.
class FakePage final : public IDispatch {
 public:
  // Answers only IUnknown and IDispatch, both with the same IDispatch pointer, and adds a
  // reference as COM requires. Any other interface gets a null pointer and E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // AddRef and Release only count and never delete, because each page is a fixture member or a
  // local. The tests read refs to see whether the sink kept a reference to a page.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // The IDispatch methods beyond IUnknown all answer E_NOTIMPL. The page is only an identity that
  // the sink is given among the arguments.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  // Starts at 1 for the owner's own reference. A final value of 1 means every AddRef was matched
  // by a Release.
  ULONG refs = 1;
};

// One call of the sink's callback: the action it reported and the address as UTF-8.
struct Seen {
  BrowserAction action;
  std::string address;
};

class BrowserEventsTest : public ::testing::Test {
 protected:
  // The sink gets `top` as its own page. Each callback appends to `seen`, which the tests clear
  // before each case.
  BrowserEventsTest() {
    sink = new BrowserEvents(static_cast<IDispatch*>(&top),
                             [this](BrowserAction a, const std::string& address) {
                               seen.push_back({a, address});
                             });
  }
  // Releases the reference that construction gave; the link test shows this is the sink's only
  // reference once no control is connected.
  ~BrowserEventsTest() override { sink->Release(); }

  // BeforeNavigate2 as the control fires it; true when it was cancelled.
  bool BeforeNavigate(FakePage& page, const std::string& address) {
    // This helper owns these strings and frees them once Invoke returns.
    BSTR url = SysAllocString(W(address).c_str());
    BSTR frame = SysAllocString(L"");
    BSTR headers = SysAllocString(L"");
    VARIANT urlValue, flagsValue, frameValue, postValue, headersValue;
    VariantInit(&urlValue);
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = url;
    VariantInit(&flagsValue);
    flagsValue.vt = VT_I4;
    flagsValue.lVal = 0;
    VariantInit(&frameValue);
    frameValue.vt = VT_BSTR;
    frameValue.bstrVal = frame;
    // postValue stays VT_EMPTY: the navigation has no post data.
    VariantInit(&postValue);
    VariantInit(&headersValue);
    headersValue.vt = VT_BSTR;
    headersValue.bstrVal = headers;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // DISPPARAMS lists arguments last first. args[6] is the page, args[5] to args[1] are URL,
    // Flags, TargetFrameName, PostData and Headers, and args[0] is Cancel.
    VARIANT args[7];
    for (VARIANT& a : args) VariantInit(&a);
    args[6].vt = VT_DISPATCH;
    args[6].pdispVal = &page;
    // Each middle argument is a VARIANT by reference that points at one of the locals above.
    VARIANT* byRef[] = {&headersValue, &postValue, &frameValue, &flagsValue, &urlValue};
    for (int i = 1; i <= 5; ++i) {
      args[i].vt = VT_BYREF | VT_VARIANT;
      args[i].pvarVal = byRef[i - 1];
    }
    // The sink refuses a navigation by writing VARIANT_TRUE through this pointer; the helper
    // returns that as true.
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &cancel;
    // Seven positional arguments and no named ones.
    DISPPARAMS params{args, nullptr, 7, 0};
    EXPECT_EQ(S_OK, sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params,
                                 nullptr, nullptr, nullptr));
    SysFreeString(url);
    SysFreeString(frame);
    SysFreeString(headers);
    return cancel == VARIANT_TRUE;
  }

  // NewWindow3 as the control fires it; true when it was cancelled.
  bool NewWindow3(DWORD flags, const std::string& address, VARTYPE flagsType = VT_I4) {
    BSTR url = SysAllocString(W(address).c_str());
    BSTR context = SysAllocString(L"http://example.cn/page.html");
    IDispatch* window = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[5];
    for (VARIANT& a : args) VariantInit(&a);
    // Again last first: args[4] is ppDisp, args[3] Cancel, args[2] dwFlags, args[1] the page the
    // link came from, and args[0] the URL wanted.
    args[4].vt = VT_BYREF | VT_DISPATCH;
    args[4].ppdispVal = &window;
    args[3].vt = VT_BYREF | VT_BOOL;
    args[3].pboolVal = &cancel;
    // flagsType lets a case pass the flags as VT_I4 or VT_UI4. lVal and ulVal share storage, so
    // the bits are the same either way.
    args[2].vt = flagsType;
    args[2].ulVal = flags;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = context;
    args[0].vt = VT_BSTR;
    args[0].bstrVal = url;
    DISPPARAMS params{args, nullptr, 5, 0};
    EXPECT_EQ(S_OK, sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                 nullptr, nullptr));
    // The sink must never supply a window of its own; ppDisp stays null.
    EXPECT_EQ(nullptr, window);
    SysFreeString(url);
    SysFreeString(context);
    return cancel == VARIANT_TRUE;
  }

  // DocumentComplete has two arguments: args[1] is the page and args[0] is the URL by reference.
  // Its result is not checked; the tests look only at `seen`.
  void DocumentComplete(FakePage& page, const std::string& address) {
    BSTR url = SysAllocString(W(address).c_str());
    VARIANT urlValue;
    VariantInit(&urlValue);
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = url;
    VARIANT args[2];
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = &page;
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &urlValue;
    DISPPARAMS params{args, nullptr, 2, 0};
    sink->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                 nullptr);
    SysFreeString(url);
  }

  // `top` is the sink's own page; `frame` is any other page the control reports.
  FakePage top, frame;
  BrowserEvents* sink;
  std::vector<Seen> seen;
};

TEST_F(BrowserEventsTest, TheBoxsOwnPageGoesToWebPagesOnlyAndSaysWhenRefused) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"http://example.cn/a.html", true},
      {"HTTPS://example.cn/", true},
      {"about:blank", true},
      {"http://例子.cn/视频/页.html", true},
      {"file:///C:/windows/win.ini", false},
      {"FILE://host/share/a.exe", false},
      {"\\\\host\\share\\a.exe", false},
      {"C:\\windows\\win.ini", false},
      {"smb://host/share", false},
      {"javascript:alert(1)", false},
      {"res://ieframe.dll/navcancl.htm", false},
      {"about:home", false},
      {"ms-settings:privacy", false},
      {"foo:bar", false},
      {"ftp://example.cn/a", false},
      {"file:///C:/资料/说明.txt", false},
      {"", false},
  };
  for (const auto& c : cases) {
    seen.clear();
    EXPECT_EQ(!c.allowed, BeforeNavigate(top, c.address)) << c.address;
    if (c.allowed) {
      EXPECT_TRUE(seen.empty()) << c.address;
    } else {
      ASSERT_EQ(1u, seen.size()) << c.address;
      EXPECT_EQ(BrowserAction::Refused, seen[0].action);
      // UTF-8 inside: the address as the page gave it, for the error page.
      EXPECT_EQ(c.address, seen[0].address);
    }
  }
}

TEST_F(BrowserEventsTest, FramesMayRunScriptsButNeverLeaveTheWebAndDoNotReplaceTheBox) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"http://ads.example.cn/frame.html", true},
      {"about:blank", true},
      {"javascript:void(0)", true},
      {"file:///C:/windows/win.ini", false},
      {"\\\\host\\share", false},
      {"smb://host/share", false},
      {"foo:bar", false},
  };
  // Frames are checked only for cancellation. Unlike the top page, a refused frame is never
  // reported, which the check after the loop proves.
  for (const auto& c : cases) EXPECT_EQ(!c.allowed, BeforeNavigate(frame, c.address)) << c.address;
  EXPECT_TRUE(seen.empty());
}

TEST_F(BrowserEventsTest, NewWindowsAreNeverTheControlsAndOnlyAClickedWebPageIsHandedOver) {
  const struct {
    DWORD flags;
    const char* address;
    bool handedOver;
  } cases[] = {
      {NWMF_USERINITED, "http://example.cn/new.html", true},
      {NWMF_USERINITED | NWMF_FIRST, "https://example.cn/", true},
      {0, "http://example.cn/popup.html", false},
      // The popup blocker's "allow once" is not a click on the page.
      {NWMF_USERALLOWED, "http://example.cn/popup.html", false},
      {NWMF_SHOWHELP, "http://example.cn/popup.html", false},
      {NWMF_USERINITED, "smb://host/share", false},
      {NWMF_USERINITED, "file:///C:/windows/win.ini", false},
      {NWMF_USERINITED, "foo:bar", false},
      {NWMF_USERINITED, "javascript:alert(1)", false},
      {NWMF_USERINITED, "about:blank", false},
      {0, "smb://host/share", false},
  };
  for (const auto& c : cases) {
    // Every case runs with the flags as VT_I4 and as VT_UI4, and every case expects Cancel set.
    // The control opens no window itself; only a user-initiated web page reaches the callback as
    // HandOver. NWMF_USERALLOWED alone is cancelled and unreported.
    for (const VARTYPE type : {VT_I4, VT_UI4}) {
      seen.clear();
      EXPECT_TRUE(NewWindow3(c.flags, c.address, type)) << c.address;
      if (c.handedOver) {
        ASSERT_EQ(1u, seen.size()) << c.address;
        EXPECT_EQ(BrowserAction::HandOver, seen[0].action);
        EXPECT_EQ(c.address, seen[0].address);
      } else {
        EXPECT_TRUE(seen.empty()) << c.address << " flags " << c.flags;
      }
    }
  }

  // An engine without NewWindow3: no address, no click to tell; nothing
  // opens.
  IDispatch* window = nullptr;
  // NewWindow2 carries only ppDisp and Cancel, again last first.
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[2];
  args[1].vt = VT_BYREF | VT_DISPATCH;
  args[1].ppdispVal = &window;
  args[0].vt = VT_BYREF | VT_BOOL;
  args[0].pboolVal = &cancel;
  DISPPARAMS params{args, nullptr, 2, 0};
  seen.clear();
  sink->Invoke(DISPID_NEWWINDOW2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  EXPECT_EQ(VARIANT_TRUE, cancel);
  EXPECT_TRUE(seen.empty());
}

TEST_F(BrowserEventsTest, LoadedIsToldForTheBoxsOwnPageOnlyAndNothingAfterForget) {
  // A frame's DocumentComplete is ignored; only the top page's produces Loaded with its address.
  DocumentComplete(frame, "about:blank");
  EXPECT_TRUE(seen.empty());
  DocumentComplete(top, "about:blank");
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(BrowserAction::Loaded, seen[0].action);
  EXPECT_EQ("about:blank", seen[0].address);

  // The box is gone: still refused, nobody told.
  seen.clear();
  // After Forget the sink still cancels but calls no one, for both BeforeNavigate2 and NewWindow3.
  sink->Forget();
  EXPECT_TRUE(BeforeNavigate(top, "file:///C:/windows/win.ini"));
  EXPECT_TRUE(NewWindow3(NWMF_USERINITED, "http://example.cn/"));
  EXPECT_TRUE(seen.empty());
  // The sink only compared the pages; it kept none.
  EXPECT_EQ(1u, top.refs);
  EXPECT_EQ(1u, frame.refs);
}

TEST_F(BrowserEventsTest, ArgumentsOfAnotherShapeChangeNothing) {
  // Too few arguments, or Cancel not by reference: the sink writes nowhere.
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[7];
  for (VARIANT& a : args) VariantInit(&a);
  // The other six arguments stay VT_EMPTY, and the call must still return S_OK.
  args[0].vt = VT_BOOL;
  args[0].boolVal = VARIANT_FALSE;
  DISPPARAMS params{args, nullptr, 7, 0};
  EXPECT_EQ(S_OK, sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params,
                               nullptr, nullptr, nullptr));
  args[0].vt = VT_BYREF | VT_BOOL;
  args[0].pboolVal = &cancel;
  // Cancel is now by reference, but only three arguments are counted, fewer than BeforeNavigate2's
  // seven.
  params.cArgs = 3;
  EXPECT_EQ(S_OK, sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params,
                               nullptr, nullptr, nullptr));
  // With null DISPPARAMS, NewWindow3 must still return S_OK without reading any argument.
  EXPECT_EQ(S_OK, sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr,
                               nullptr, nullptr));
  // cancel stayed false through all three calls, and no callback ran.
  EXPECT_EQ(VARIANT_FALSE, cancel);
  EXPECT_TRUE(seen.empty());
}

// A control's connection point as far as the sink's link uses it: it holds
// what it is advised of until unadvised.
class FakePoint final : public IConnectionPoint, public IConnectionPointContainer {
 public:
  // With hasEvents false, FindConnectionPoint refuses every interface, as a control without
  // browser events would.
  explicit FakePoint(bool hasEvents) : hasEvents_(hasEvents) {}
  // IUnknown resolves through the IConnectionPoint base; both bases share the single refs count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint)
      *out = static_cast<IConnectionPoint*>(this);
    else if (riid == IID_IConnectionPointContainer)
      *out = static_cast<IConnectionPointContainer*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    // Records the IID asked for, so the test can check that the link asked for DWebBrowserEvents2.
    asked = riid;
    if (!hasEvents_ || riid != DIID_DWebBrowserEvents2) {
      *out = nullptr;
      return CONNECT_E_NOCONNECTION;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override {
    return E_NOTIMPL;
  }
  // Asks the sink for DWebBrowserEvents2 and keeps that reference in `advised`. The cookie handed
  // out must come back to Unadvise.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    IDispatch* events = nullptr;
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events))))
      return CONNECT_E_CANNOTCONNECT;
    advised = events;  // held until Unadvise
    *cookie = 42;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    // A wrong cookie or a second Unadvise fails without touching anything.
    if (cookie != 42 || !advised) return CONNECT_E_NOCONNECTION;
    advised->Release();
    advised = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // Starts at 1 for the test's own reference. Ending at 1 shows the link released the reference
  // FindConnectionPoint gave it.
  ULONG refs = 1;
  IID asked = IID_NULL;
  IDispatch* advised = nullptr;

 private:
  bool hasEvents_;
};

TEST(BrowserEventsLinkTest, ConnectsToTheControlsEventsAndLetsGoOfEverything) {
  FakePage top;
  // The callback is null; no event is fired in this test.
  auto* sink = new BrowserEvents(&top, nullptr);
  FakePoint control(true);
  // The cast picks one of FakePoint's two bases, each of which derives from IUnknown, so the
  // conversion is unambiguous.
  BrowserEventsLink link = ConnectBrowserEvents(static_cast<IConnectionPoint*>(&control), sink);
  ASSERT_NE(nullptr, link.point);
  EXPECT_TRUE(IsEqualIID(control.asked, DIID_DWebBrowserEvents2));
  EXPECT_EQ(static_cast<IDispatch*>(sink), control.advised);
  EXPECT_EQ(3u, sink->AddRef());  // the box's, the point's, this one
  sink->Release();
  DisconnectBrowserEvents(link);
  EXPECT_EQ(nullptr, link.point);
  EXPECT_EQ(nullptr, control.advised);
  // The point is back to its own reference, and `advised` was released through Unadvise.
  EXPECT_EQ(1u, control.refs);
  // Only the box's own reference is left.
  EXPECT_EQ(2u, sink->AddRef());
  sink->Release();
  DisconnectBrowserEvents(link);  // a second time changes nothing

  FakePoint without(false);
  link = ConnectBrowserEvents(static_cast<IConnectionPoint*>(&without), sink);
  // A control without the events yields an empty link and takes nothing: without.refs stays 1.
  EXPECT_EQ(nullptr, link.point);
  EXPECT_EQ(1u, without.refs);
  // The count reaches 0, so the failed connect took no reference on the sink either.
  EXPECT_EQ(0u, sink->Release());
}

// The system's own control, where it can be made: the sink is advised and
// unadvised through its real connection point and nothing is left held.
TEST(BrowserEventsLinkTest, TheSystemsControlTakesTheSinkAndGivesItBack) {
  if (FAILED(OleInitialize(nullptr))) GTEST_SKIP() << "no OLE";
  IUnknown* control = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&control)))) {
    OleUninitialize();
    GTEST_SKIP() << "the system's browser control cannot be made here";
  }
  // The control itself is the sink's top page here; nothing is fired.
  auto* sink = new BrowserEvents(control, nullptr);
  // Twenty rounds of connecting and disconnecting. AddRef returning exactly 2 each round (the
  // box's reference plus this probe) shows the control let go of its Advise reference every time.
  for (int round = 0; round < 20; ++round) {
    BrowserEventsLink link = ConnectBrowserEvents(control, sink);
    ASSERT_NE(nullptr, link.point);
    // While connected, the control holds at least one reference beyond the box's.
    EXPECT_GT(sink->AddRef(), 2u);
    sink->Release();
    DisconnectBrowserEvents(link);
    EXPECT_EQ(2u, sink->AddRef()) << "round " << round;
    sink->Release();
  }
  EXPECT_EQ(0u, sink->Release());
  control->Release();
  OleUninitialize();
}

// A browser box's window as the binding makes it, its control attached.
std::vector<UINT>* g_boxMessages = nullptr;
LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Records each kMsgBrowserActions before RunBrowserActions handles it, so the test can see that
  // a refusal reached the window.
  if (msg == kMsgBrowserActions) {
    if (g_boxMessages) g_boxMessages->push_back(msg);
    RunBrowserActions(hwnd);
    return 0;
  }
  // The control is detached while the window still exists. DefWindowProcW then finishes the
  // destruction.
  if (msg == WM_DESTROY) DetachWebBrowser(hwnd);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The system's control in a box firing its own events: the argument layout
// is the control's, not this file's. Pages need not render for it.
TEST(BrowserBoxTest, ThePagesOwnNavigationToAFileIsStoppedWhereTheControlAsks) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"RbBrowserTestBox";
  RegisterClassW(&wc);
  HWND box = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                             nullptr, wc.hInstance, nullptr);
  ASSERT_NE(nullptr, box);
  AttachWebBrowser(box);
  IWebBrowser2* control = WebBrowserControl(box);
  // A null control means none could be attached here, and the test skips after cleaning up the
  // window.
  if (!control) {
    DestroyWindow(box);
    GTEST_SKIP() << "the system's browser control cannot be had here";
  }
  std::vector<UINT> messages;
  g_boxMessages = &messages;
  // Dispatches messages every 10 ms until done() holds or 5 seconds pass. It then asks done() once
  // more, so a success in the last wait still counts.
  const auto pump = [&](const std::function<bool()>& done) {
    const DWORD until = GetTickCount() + 5000;
    MSG msg;
    while (!done() && GetTickCount() < until) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
    return done();
  };
  // Reads LocationURL as UTF-8, or "" when the control gives none.
  const auto location = [&] {
    BSTR url = nullptr;
    std::string text;
    if (SUCCEEDED(control->get_LocationURL(&url)) && url) text = U(url);
    SysFreeString(url);
    return text;
  };
  // As a page's link or script would: the control itself is sent there.
  for (const wchar_t* address : {L"file:///C:/windows/win.ini", L"smb://host/share"}) {
    messages.clear();
    BSTR url = SysAllocString(address);
    VARIANT empty;
    VariantInit(&empty);
    // The control fires BeforeNavigate2 with its own argument layout. A refusal is expected to
    // bring kMsgBrowserActions to the box.
    control->Navigate(url, &empty, &empty, &empty, &empty);
    SysFreeString(url);
    EXPECT_TRUE(pump([&] { return !messages.empty(); })) << U(address) << " was not refused";
    // Waits for the control to settle on about:blank, then checks the address contains it, so the
    // file or share was never shown.
    pump([&] { return location() == "about:blank"; });
    EXPECT_NE(std::string::npos, location().find("about:blank")) << location();
  }
  g_boxMessages = nullptr;
  DestroyWindow(box);
  // WM_DESTROY's detach leaves the destroyed box with no control.
  EXPECT_EQ(nullptr, WebBrowserControl(box));
}

}  // namespace
}  // namespace host::win32
