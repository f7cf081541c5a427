// The frame's composition (background, logo and spinner drawn with GDI+ into
// a fresh section, then UpdateLayeredWindow) against a bare UpdateLayeredWindow
// of a ready 866 x 517 section, on the same layered window, under Xvfb. The
// timers ask for about 40 compositions a second.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "frame_dialog.h"
#include "png_image.h"

namespace {

// Each timing is the mean over this many presentations.
constexpr int kRounds = 400;
// The section size matches the window main creates.
constexpr int kWidth = 866;
constexpr int kHeight = 517;

// Advances the logo through 26 frames and the spinner through 12, presenting each step; mean
// seconds a frame, or -1 when any presentation fails.
double Compose(HWND window) {
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  int logo = 0, spinner = 0;
  const double start = bench::Now();
  for (int i = 0; i < kRounds; ++i) {
    logo = NextFrameIndex(logo, 26);
    spinner = NextFrameIndex(spinner, 12);
    if (!PresentFrame(window, logo, spinner, true, blend)) return -1;
  }
  return (bench::Now() - start) / kRounds;
}

// The section is built and filled once, outside the clock, so only UpdateLayeredWindow at the
// window's current place is timed.
double Bare(HWND window) {
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section) return -1;
  // Every byte 0x80 gives each pixel a partial alpha, which the AC_SRC_ALPHA blend then applies.
  std::memset(bits, 0x80, static_cast<size_t>(kWidth) * kHeight * 4);
  HGDIOBJ previous = SelectObject(memory, section);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  RECT place{};
  GetWindowRect(window, &place);
  POINT destination{place.left, place.top}, source{0, 0};
  SIZE size{kWidth, kHeight};
  const double start = bench::Now();
  for (int i = 0; i < kRounds; ++i)
    UpdateLayeredWindow(window, screen, &destination, &size, memory, &source, 0, &blend, ULW_ALPHA);
  const double each = (bench::Now() - start) / kRounds;
  SelectObject(memory, previous);
  DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return each;
}

}  // namespace

int main() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  LoadFrameImages();
  LoadFrameMaps();
  HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"STATIC", L"frame", WS_POPUP | WS_VISIBLE, 100, 100,
                                kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "frame_bench: no window (needs a display)\n");
    return 1;
  }
  // The warm-up's time is dropped.
  Compose(window);  // warm-up: first use of the pictures
  const double ours = Compose(window);
  const double bare = Bare(window);
  DestroyWindow(window);
  if (ours <= 0 || bare <= 0) {
    std::fprintf(stderr, "frame_bench: composition failed\n");
    return 1;
  }
  std::printf("info frame_compose_per_second %.1f (the timers ask about 40)\n", 1.0 / ours);
  std::printf("info frame_bare_update_ms %.3f frame_compose_ms %.3f\n", bare * 1000, ours * 1000);
  // Bare over ours is the share of a composition that the update alone takes.
  std::printf("ratio frame_compose %.3f goal 0.3\n", bare / ours);
  return 0;
}
