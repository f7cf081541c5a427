// vantora.exe's start until its skin shows on screen, against a bare program
// whose 800 x 572 window draws the same picture with GDI+ (this program run
// with --bare). Each is timed from CreateProcess until the picture's colour
// covers the picture's area of the screen; median of 5 each.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "screenshot.h"

namespace {

constexpr int kRuns = 5;
constexpr DWORD kShowTimeoutMs = 30000;
constexpr COLORREF kPictureColour = RGB(212, 166, 58);  // bg.png, the selected game button
constexpr size_t kPicturePixels = 180 * 50;

// A build-tree (unix) path as wine shows it: Z: and backslashes.
std::wstring WinePath(const char* text) {
  std::wstring out = L"Z:";
  for (const char* p = text; *p; ++p) out.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return out;
}

const std::wstring kSkinFolder = WinePath(LAUNCHER_OUT_DIR) + L"\\data2\\platformskin\\";

Gdiplus::Image* g_picture = nullptr;

LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(g_picture, 20, 60, 180, 50);
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunBare() {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  g_picture = Gdiplus::Image::FromFile((kSkinFolder + L"bg.png").c_str());
  WNDCLASSW wc{};
  wc.lpfnWndProc = BareProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"BareLauncher";
  RegisterClassW(&wc);
  CreateWindowExW(0, L"BareLauncher", L"Bare", WS_POPUP | WS_VISIBLE, 240, 226, 800, 572, nullptr, nullptr,
                  wc.hInstance, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  delete g_picture;
  Gdiplus::GdiplusShutdown(token);
  return 0;
}

// Seconds from the start until the picture shows; negative when it never did.
double TimeUntilShown(const std::wstring& exe, const std::wstring& arguments) {
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return -1;
  double seconds = -1;
  for (;;) {
    testtools::ScreenCapture capture;
    QueryPerformanceCounter(&now);
    const double elapsed = static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (capture.Count(kPictureColour) >= kPicturePixels * 9 / 10) {
      seconds = elapsed;
      break;
    }
    if (elapsed * 1000 > kShowTimeoutMs) break;
  }
  TerminateProcess(info.hProcess, 0);
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  Sleep(200);  // the screen clears of the ended window
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return RunBare();
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring vantora = WinePath(VANTORA_EXE);
  std::vector<double> bare, launcher;
  for (int i = 0; i < kRuns; ++i) {
    bare.push_back(TimeUntilShown(self, L"--bare"));
    launcher.push_back(TimeUntilShown(vantora, L"Zr"));
  }
  for (double t : bare) {
    if (t < 0) {
      std::printf("launcher_start: the bare program's picture never showed\n");
      return 1;
    }
  }
  for (double t : launcher) {
    if (t < 0) {
      std::printf("launcher_start: vantora's skin never showed\n");
      return 1;
    }
  }
  const double b = Median(bare), l = Median(launcher);
  std::printf("info launcher_start bare_s %.3f launcher_s %.3f\n", b, l);
  std::printf("ratio launcher_start %.3f goal 0.5\n", b / l);
  return 0;
}
