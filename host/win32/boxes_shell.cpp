// Message boxes and the desktop: addresses and files opened by the shell,
// programs started, the clipboard, the screen.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include "common/text.h"
#include "host/win32/internal.h"

namespace host::win32 {
namespace {

// An address goes out as code page 936 like every text at the boundary:
// non-ASCII characters become their GBK bytes, percent-escaped; an address
// without a scheme is taken as a user would type it.
std::wstring AddressForShell(const std::string& address) {
  std::string url = common::EncodeUrl(address);
  if (url.find("://") == std::string::npos && url.rfind("mailto:", 0) != 0 &&
      url.rfind("about:", 0) != 0)
    url = "http://" + url;
  return W(url);
}

}  // namespace

int Win32Host::MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon,
                          const std::string& title) {
  // Owner-less: it blocks the calling thread only. On the UI thread the box
  // keeps that thread's windows from starting further handlers meanwhile.
  UINT flags = MB_SETFOREGROUND | (buttons == MsgButtons::YesNo ? MB_YESNO : MB_OK);
  if (icon == MsgIcon::Information) flags |= MB_ICONINFORMATION;
  const bool onUi = impl_->OnUiThread();
  if (onUi) flags |= MB_TASKMODAL;
  const std::wstring wideText = W(text);
  const std::wstring wideTitle = W(title.empty() ? std::string(kDefaultMessageTitle) : title);
  if (onUi && impl_->boxDepth++ == 0 && impl_->noBox) ResetEvent(impl_->noBox);
  const int answer = MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), flags);
  if (onUi && --impl_->boxDepth == 0 && impl_->noBox) SetEvent(impl_->noBox);
  if (answer == IDYES) return kMsgYes;
  if (answer == IDNO) return kMsgNo;
  return buttons == MsgButtons::YesNo ? kMsgNo : kMsgOk;
}

void Win32Host::OpenUrl(const std::string& address) {
  const std::wstring url = AddressForShell(address);
  impl_->Ui([&] { ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL); });
}

void Win32Host::RunProgram(const std::string& path) {
  const std::wstring file = W(path);
  std::wstring commandLine = L"\"" + file + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

void Win32Host::ShellOpen(const std::string& path) {
  const std::wstring target =
      path.find("://") != std::string::npos ? AddressForShell(path) : W(path);
  impl_->Ui(
      [&] { ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL); });
}

void Win32Host::SetClipboardText(const std::string& text) {
  // Plain ANSI text: what GBK cannot hold arrives as "?", as it would there.
  const std::wstring wide = W(common::GbkToUtf8(common::Utf8ToGbk(text)));
  impl_->Ui([&] {
    if (!OpenClipboard(impl_->dispatcher)) return;
    EmptyClipboard();
    const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* p = GlobalLock(memory)) {
        memcpy(p, wide.c_str(), bytes);
        GlobalUnlock(memory);
        if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
      } else {
        GlobalFree(memory);
      }
    }
    CloseClipboard();
  });
}

int Win32Host::ScreenWidth() {
  return impl_->UiResult([&] { return impl_->Design(GetSystemMetrics(SM_CXSCREEN)); });
}

}  // namespace host::win32
