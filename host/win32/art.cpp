// The artwork: pictures rasterised from the SVG sources at build time and
// compiled in as raw RGBA resources (host/win32/art/), the program icon as
// an ICON resource, and the window backgrounds drawn here.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "host/win32/art_ids.h"
#include "host/win32/internal.h"

namespace host::win32 {
namespace {

HINSTANCE ResourceModule() {
  Win32Host::Impl* impl = CurrentImpl();
  return impl ? impl->instance : GetModuleHandleW(nullptr);
}

HBITMAP NewDib(int width, int height, std::uint32_t** pixels) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  *pixels = static_cast<std::uint32_t*>(bits);
  return bitmap;
}

// The raw RGBA resource of an art, with its stored side length.
bool RawArt(Art art, const std::uint8_t** data, int* side) {
  const ArtResource* res = FindArtResource(static_cast<int>(art));
  if (!res) return false;
  HINSTANCE module = ResourceModule();
  HRSRC found =
      FindResourceW(module, MAKEINTRESOURCEW(res->id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return false;
  const DWORD size = SizeofResource(module, found);
  if (size != static_cast<DWORD>(res->side * res->side * 4)) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return false;
  *data = static_cast<const std::uint8_t*>(LockResource(loaded));
  *side = res->side;
  return *data != nullptr;
}

// Premultiplied BGRA as GDI's AlphaBlend and image lists expect, scaled by
// taking the nearest stored pixel.
HBITMAP ToBitmap(const std::uint8_t* rgba, int side, int width, int height) {
  std::uint32_t* px = nullptr;
  HBITMAP bitmap = NewDib(width, height, &px);
  if (!bitmap) return nullptr;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int sx = std::min(side - 1, x * side / std::max(1, width));
      const int sy = std::min(side - 1, y * side / std::max(1, height));
      const std::uint8_t* s = rgba + (sy * side + sx) * 4;
      const std::uint32_t a = s[3];
      const std::uint32_t r = s[0] * a / 255, g = s[1] * a / 255, b = s[2] * a / 255;
      px[y * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return bitmap;
}

std::uint32_t Blend(std::uint32_t dst, int r, int g, int b, int a) {
  const int dr = (dst >> 16) & 0xFF, dg = (dst >> 8) & 0xFF, db = dst & 0xFF;
  const int nr = dr + (r - dr) * a / 255, ng = dg + (g - dg) * a / 255,
            nb = db + (b - db) * a / 255;
  return 0xFF000000u | (static_cast<std::uint32_t>(nr) << 16) |
         (static_cast<std::uint32_t>(ng) << 8) | static_cast<std::uint32_t>(nb);
}

void Text(HDC dc, const wchar_t* text, RECT box, int px, bool bold, COLORREF color,
          COLORREF shadow) {
  HFONT font = CreateFontW(-px, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                           CLEARTYPE_QUALITY, 0, L"SimSun");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  if (shadow != CLR_INVALID) {
    RECT s = box;
    OffsetRect(&s, 2, 2);
    SetTextColor(dc, shadow);
    DrawTextW(dc, text, -1, &s, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetTextColor(dc, color);
  DrawTextW(dc, text, -1, &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace

HBITMAP ArtBitmap(Art art, int width, int height) {
  const std::uint8_t* data = nullptr;
  int side = 0;
  if (width <= 0 || height <= 0 || !RawArt(art, &data, &side)) return nullptr;
  return ToBitmap(data, side, width, height);
}

HICON ArtIcon(Art art, int size) {
  if (art == Art::ProgramIcon) {
    if (HANDLE icon = LoadImageW(ResourceModule(), MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                 size, size, LR_DEFAULTCOLOR))
      return static_cast<HICON>(icon);
  }
  HBITMAP color = ArtBitmap(art, size, size);
  if (!color) return nullptr;
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

HCURSOR ArtCursor(Art art) {
  // Made once and kept for the life of the process: a pointer may be the
  // one on screen, which must not be destroyed under the user's hand.
  static std::map<Art, HCURSOR> cache;
  auto it = cache.find(art);
  if (it != cache.end()) return it->second;
  HCURSOR cursor = nullptr;
  const int size = GetSystemMetrics(SM_CXCURSOR) > 0 ? GetSystemMetrics(SM_CXCURSOR) : 32;
  if (HBITMAP color = ArtBitmap(art, size, size)) {
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    // The arrow's tip.
    ICONINFO info{FALSE, static_cast<DWORD>(6 * size / 32), static_cast<DWORD>(2 * size / 32), mask,
                  color};
    cursor = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
  }
  cache[art] = cursor;
  return cursor;
}

HBITMAP DrawBackground(Art art, std::uint32_t color, int width, int height, double scale) {
  std::uint32_t* px = nullptr;
  HBITMAP bitmap = NewDib(width, height, &px);
  if (!bitmap) return nullptr;
  if (art != Art::MainBackground && art != Art::VideoBackground) {
    std::fill(px, px + width * height, 0xFF000000u | (color & 0xFFFFFF));
    return bitmap;
  }
  // The blue surface with its fine diamond lattice, darker caption and
  // status bands and a thin frame. Drawn row by row: the gradient and the
  // bands are one colour a row, and the glow is worked out only where it
  // can reach, which keeps this off the start-up's critical path.
  const double glowX = width * 0.82, glowY = height * 0.08, glowRadius = width * 0.45;
  for (int y = 0; y < height; ++y) {
    const double t = static_cast<double>(y) / std::max(1, height - 1);
    int r, g, b;
    if (t < 0.45) {
      const double k = t / 0.45;
      r = static_cast<int>(42 + (60 - 42) * k);
      g = static_cast<int>(104 + (130 - 104) * k);
      b = static_cast<int>(178 + (200 - 178) * k);
    } else {
      const double k = (t - 0.45) / 0.55;
      r = static_cast<int>(60 + (52 - 60) * k);
      g = static_cast<int>(130 + (118 - 130) * k);
      b = static_cast<int>(200 + (190 - 200) * k);
    }
    const std::uint32_t base = 0xFF000000u | (r << 16) | (g << 8) | b;
    // A soft glow at the upper right: the columns it can reach on this
    // row, a pixel wider each side than its circle (the exact test stays
    // per pixel).
    const double dy = y - glowY;
    int glowFrom = width, glowTo = -1;
    if (std::abs(dy) <= glowRadius) {
      const double half = std::sqrt(glowRadius * glowRadius - dy * dy);
      glowFrom = std::max(0, static_cast<int>(std::floor(glowX - half)) - 1);
      glowTo = std::min(width - 1, static_cast<int>(std::ceil(glowX + half)) + 1);
    }
    std::uint32_t* row = px + static_cast<std::size_t>(y) * width;
    // The lattice: where x + y or x - y is a multiple of 10, both counted
    // along the row.
    int sum = y % 10, difference = ((-y) % 10 + 10) % 10;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = base;
      if (x >= glowFrom && x <= glowTo) {
        const double dx = x - glowX;
        const double d = std::sqrt(dx * dx + dy * dy) / glowRadius;
        if (d < 1.0) p = Blend(p, 255, 255, 255, static_cast<int>(46 * (1.0 - d)));
      }
      if (sum == 0 || difference == 0) p = Blend(p, 255, 255, 255, 20);
      if (++sum == 10) sum = 0;
      if (++difference == 10) difference = 0;
      row[x] = p;
    }
    if (y < 34)
      for (int x = 0; x < width; ++x) row[x] = Blend(row[x], 12, 48, 100, 150 * (34 - y) / 34);
    if (y >= height - 24)
      for (int x = 0; x < width; ++x)
        row[x] = Blend(row[x], 12, 48, 100, 40 + 80 * (y - (height - 24)) / 24);
    if (y == 0 || y == height - 1) {
      std::fill(row, row + width, 0xFF0E3468u);
    } else {
      row[0] = 0xFF0E3468u;
      row[width - 1] = 0xFF0E3468u;
    }
  }
  auto S = [scale](int v) { return Win32Host::Impl::Px(scale, v); };
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const bool video = art == Art::VideoBackground;
  if (HBITMAP logo = ArtBitmap(video ? static_cast<Art>(kLogoBoxArt) : static_cast<Art>(kLogoArt),
                               S(64), S(64))) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldLogo = SelectObject(mem, logo);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, S(video ? 606 : 604), S(video ? 34 : 32), S(64), S(64), mem, 0, 0, S(64), S(64),
               blend);
    SelectObject(mem, oldLogo);
    DeleteDC(mem);
    DeleteObject(logo);
  }
  const wchar_t* title = video ? L"教学系统" : L"Kovrin宝盒";
  const wchar_t* subtitle = video ? L"在线视频 · 随时学习" : L"学习资源 · 一站下载";
  Text(dc, title, RECT{S(video ? 680 : 676), S(34), S(848), S(80)}, S(video ? 38 : 34), true,
       RGB(255, 255, 255), RGB(8, 40, 90));
  Text(dc, subtitle, RECT{S(video ? 682 : 678), S(80), S(848), S(98)}, S(13), false,
       RGB(230, 238, 248), CLR_INVALID);
  SelectObject(dc, old);
  DeleteDC(dc);
  GdiFlush();
  // GDI text leaves the alpha byte at 0; the window art is opaque.
  for (int i = 0; i < width * height; ++i) px[i] |= 0xFF000000u;
  return bitmap;
}

}  // namespace host::win32
