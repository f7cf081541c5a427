/*
 * Test helpers for putting skins on disk and driving windows. TempSkinFolder makes a folder under
 * the temp path, unique per process and per instance, and deletes it with its contents on
 * destruction; Write and WritePng fill it. PumpUntil runs the calling thread's message loop
 * against a condition and a scaled deadline. The click helpers post mouse messages, so they arrive
 * in order through the window's queue.
 */
#include "skin_test_support.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <vector>

#include "base/handles.h"
#include "time_factor.h"

namespace skintest {

namespace {

// Finds the CLSID of the GDI+ PNG encoder by scanning the encoder list: 0 on success, -1 when none
// matches, leaving clsid unchanged. The buffer's byte size comes from GetImageEncodersSize, not
// from count times the entry size.
int PngEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  Gdiplus::GetImageEncodersSize(&count, &bytes);
  std::vector<unsigned char> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, bytes, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      *clsid = codecs[i].Clsid;
      return 0;
    }
  }
  return -1;
}

}  // namespace

TempSkinFolder::TempSkinFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // One counter serves all instances, so two folders in a process get distinct names, such as
  // skin-1234-1 and skin-1234-2.
  static LONG counter = 0;
  path_ = std::wstring(temp) + L"skin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(InterlockedIncrement(&counter)) + L"\\";
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempSkinFolder::~TempSkinFolder() {
  // SHFileOperationW takes a list ended by two NULs: the trailing backslash is dropped and one NUL
  // appended, and c_str's terminator gives the second. FO_DELETE removes the folder with
  // everything in it.
  std::wstring from = path_.substr(0, path_.size() - 1);
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

void TempSkinFolder::Write(const std::wstring& name, const std::string& bytes) const {
  // CREATE_ALWAYS replaces any file of the same name.
  base::OwnedHandle file(CreateFileW((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void TempSkinFolder::WritePng(const std::wstring& name, int width, int height, COLORREF colour) const {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  // GDI+ is started and stopped within each call; the inner block ends the bitmap, graphics and
  // brush before GdiplusShutdown.
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&bitmap);
    // Alpha 255 makes the picture opaque, so screen reads match the plain COLORREF.
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour)));
    graphics.FillRectangle(&brush, 0, 0, width, height);
    CLSID png{};
    if (PngEncoder(&png) == 0) bitmap.Save((path_ + name).c_str(), &png, nullptr);
  }
  Gdiplus::GdiplusShutdown(token);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  // The timeout is scaled by the suite's time factor before the deadline is fixed.
  const ULONGLONG deadline = GetTickCount64() + testtime::Scaled(timeoutMs);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // done is checked after each drain, so a condition that already holds returns true without
    // waiting, and the last drain before the deadline still counts.
    if (done()) return true;
    if (GetTickCount64() > deadline) return false;
    // Waits up to 10 ms or until input arrives, so polling does not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Integer halves: {250,5,330,35} gives (290,20).
POINT CentreOf(const RECT& rc) { return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

void ClickAt(HWND window, POINT point) {
  // Client coordinates packed into lParam, as mouse messages carry them.
  const LPARAM at = MAKELPARAM(point.x, point.y);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

void DoubleClickAt(HWND window, POINT point) {
  const LPARAM at = MAKELPARAM(point.x, point.y);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
  // A double click is posted as down, up, double-click, up.
  PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

}  // namespace skintest
