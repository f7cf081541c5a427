// Screen captures for window tests: BitBlt of the screen DC (under Xvfb it
// includes layered and colour-keyed windows), kept in memory or saved as PNG.
#pragma once

#include <windows.h>

#include <string>

namespace testtools {

// The whole screen as a 32-bit top-down picture.
class ScreenCapture {
 public:
  ScreenCapture();
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  bool valid() const { return bits_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The colour at screen point (x, y); CLR_INVALID outside.
  COLORREF At(int x, int y) const;
  // How many pixels have exactly colour.
  size_t Count(COLORREF colour) const;
  // Saves the capture as a PNG through GDI+ (started and ended here).
  bool SavePng(const std::wstring& path) const;

 private:
  int width_ = 0, height_ = 0;
  HBITMAP section_ = nullptr;
  const unsigned char* bits_ = nullptr;
};

}  // namespace testtools
