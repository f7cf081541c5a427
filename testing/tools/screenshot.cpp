/*
 * Copies the whole screen once, at construction, into a top-down 32-bit DIB section; At and Count
 * read pixels from it, and SavePng wraps the same bits in a GDI+ bitmap to write a PNG. bits_
 * stays null when any capture step fails, and every reader checks it first.
 */
#include "screenshot.h"

// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <vector>

namespace testtools {
namespace {

// The PNG encoder's class id, found by its MIME type.
bool PngEncoder(CLSID* clsid) {
  // The first call gives the buffer size; the codec records and their strings share that one
  // buffer.
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<unsigned char> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(encoders[i].MimeType, L"image/png") == 0) {
      *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

ScreenCapture::ScreenCapture() {
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  width_ = GetSystemMetrics(SM_CXSCREEN);
  height_ = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFO info{};
  // A negative height makes rows run top-down, and 32 bits per pixel leaves no row padding, so
  // pixel (x, y) starts at (y * width + x) * 4.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(screen);
  section_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory && section_) {
    HGDIOBJ previous = SelectObject(memory, section_);
    // bits_ is set only after the copy succeeds, so a failed BitBlt leaves valid() false while the
    // destructor still frees section_.
    if (BitBlt(memory, 0, 0, width_, height_, screen, 0, 0, SRCCOPY)) bits_ = static_cast<unsigned char*>(bits);
    SelectObject(memory, previous);
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

ScreenCapture::~ScreenCapture() {
  if (section_) DeleteObject(section_);
}

COLORREF ScreenCapture::At(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  const unsigned char* pixel = bits_ + (static_cast<size_t>(y) * width_ + x) * 4;
  // The DIB holds each pixel as blue, green, red and an unused byte.
  return RGB(pixel[2], pixel[1], pixel[0]);
}

size_t ScreenCapture::Count(COLORREF colour) const {
  if (!bits_) return 0;
  size_t count = 0;
  const size_t pixels = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned char* pixel = bits_ + i * 4;
    if (RGB(pixel[2], pixel[1], pixel[0]) == colour) ++count;
  }
  return count;
}

bool ScreenCapture::SavePng(const std::wstring& path) const {
  if (!bits_) return false;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  bool saved = false;
  {
    // The block makes the bitmap end before GdiplusShutdown; the width * 4 stride matches the DIB
    // layout.
    Gdiplus::Bitmap picture(width_, height_, width_ * 4, PixelFormat32bppRGB, const_cast<BYTE*>(bits_));
    CLSID png{};
    saved = PngEncoder(&png) && picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  Gdiplus::GdiplusShutdown(token);
  return saved;
}

}  // namespace testtools
