// The page a browser box shows in place of one it could not load or would
// not load (an address that is not a web page). Header-only: the Qt browser
// library, which links nothing of the core, shows it too.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The address as text inside HTML: markup and quotes escaped.
inline std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A whole HTML document in UTF-8 naming `address` (UTF-8).
inline std::string CannotOpenPageHtml(std::string_view address) {
  return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
         "<title>无法打开网页</title><style>body{font-family:sans-serif;margin:24px;"
         "color:#333}h1{font-size:18px}p{font-size:13px}code{word-break:break-all}"
         "</style></head><body><h1>无法打开网页</h1><p>无法连接到 <code>" +
         HtmlEscaped(address) +
         "</code>。</p>"
         "<p>服务器可能暂时关闭，或网络连接有问题。请稍后再试。</p></body></html>";
}

}  // namespace common
