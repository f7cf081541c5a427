#include "frame_dialog.h"

#include <cstring>

#include "control_dialog.h"
#include "dialogs/scoped_gdi.h"
#include "play_resource_ids.h"
#include "png_image.h"

std::atomic<bool> SpinnerVisible{false};

namespace {

// A 32-bit top-down section for UpdateLayeredWindow; *bits its pixels.
HBITMAP CreateSection(HDC dc, int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * 4 * static_cast<DWORD>(height);
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
  if (section && *bits) std::memset(*bits, 0, info.bmiHeader.biSizeImage);
  return section;
}

void DrawKey(Gdiplus::Graphics& graphics, const std::map<int, std::unique_ptr<CGdiPlusPngResource>>& frames, int key,
             POINT origin) {
  const auto found = frames.find(key);
  if (found == frames.end() || !found->second || found->second->empty()) return;
  const CGdiPlusPngResource& picture = *found->second;
  graphics.DrawImage(picture.image(), static_cast<int>(origin.x), static_cast<int>(origin.y), picture.width(),
                     picture.height());
}

// A fresh, fully transparent 32-bit section of the background's size, drawn
// into by compose(width, height, pixels) and shown on window (a layered
// window) with one UpdateLayeredWindow. False when nothing could be shown.
template <typename ComposeFn>
bool ShowFramePicture(HWND window, const BLENDFUNCTION& blend, ComposeFn compose) {
  if (!FrameImage) return false;
  const int width = FrameImage->width();
  const int height = FrameImage->height();
  if (width <= 0 || height <= 0) return false;
  dlg::ScopedWindowDc windowDc(window);
  dlg::MemoryCanvas canvas(windowDc.get(), width, height);
  if (!canvas.valid()) return false;
  RECT screen{};
  GetWindowRect(window, &screen);
  POINT destination{screen.left, screen.top};
  void* bits = nullptr;
  dlg::ScopedBitmap section(CreateSection(canvas.get(), width, height, &bits));
  if (!section.get() || !bits) return false;  // the next tick tries again
  dlg::ScopedSelect select(canvas.get(), section.get());
  compose(width, height, static_cast<BYTE*>(bits));
  SIZE size{width, height};
  POINT source{0, 0};
  BLENDFUNCTION used = blend;
  return UpdateLayeredWindow(window, windowDc.get(), &destination, &size, canvas.get(), &source, 0, &used,
                             ULW_ALPHA) != 0;
}

}  // namespace

int NextFrameIndex(int index, int count) { return index < count - 1 ? index + 1 : 1; }

void ComposeFrame(HDC dc, int logoIndex, int spinnerIndex, bool spinner) {
  Gdiplus::Graphics graphics(dc);
  ComposeFrame(graphics, logoIndex, spinnerIndex, spinner);
}

namespace {

void DrawLogoAndSpinner(Gdiplus::Graphics& graphics, int logoIndex, int spinnerIndex, bool spinner) {
  DrawKey(graphics, LogoFrames, logoIndex, kLogoOrigin);
  if (spinner) DrawKey(graphics, SpinnerFrames, spinnerIndex, kSpinnerOrigin);
}

}  // namespace

void ComposeFrame(Gdiplus::Graphics& graphics, int logoIndex, int spinnerIndex, bool spinner) {
  if (FrameImage && !FrameImage->empty())
    graphics.DrawImage(FrameImage->image(), 0, 0, FrameImage->width(), FrameImage->height());
  DrawLogoAndSpinner(graphics, logoIndex, spinnerIndex, spinner);
}

void ComposeFramePixels(BYTE* bits, int width, int height, int logoIndex, int spinnerIndex, bool spinner) {
  // The background drawn onto the transparent section is its premultiplied
  // pixels as they are: copied from the picture's kept copy, the same pixels
  // as drawing it again, in a fraction of the time.
  static const std::vector<BYTE> kNone;
  const std::vector<BYTE>& background = FrameImage ? FrameImage->PremultipliedPixels() : kNone;
  const bool kept = background.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (kept) std::memcpy(bits, background.data(), background.size());
  // GDI+ draws straight into the section's pixels as premultiplied ARGB,
  // the form UpdateLayeredWindow takes (and the fast path of GDI+).
  Gdiplus::Bitmap pixels(width, height, width * 4, PixelFormat32bppPARGB, bits);
  Gdiplus::Graphics graphics(&pixels);
  if (kept) {
    DrawLogoAndSpinner(graphics, logoIndex, spinnerIndex, spinner);
  } else {
    ComposeFrame(graphics, logoIndex, spinnerIndex, spinner);
  }
}

bool PresentFrame(HWND window, int logoIndex, int spinnerIndex, bool spinner, const BLENDFUNCTION& blend) {
  return ShowFramePicture(window, blend, [&](int width, int height, BYTE* bits) {
    ComposeFramePixels(bits, width, height, logoIndex, spinnerIndex, spinner);
  });
}

bool PresentEmptyFrame(HWND window, const BLENDFUNCTION& blend) {
  return ShowFramePicture(window, blend, [](int, int, BYTE*) {});
}

// ---- CStandardDialog ----

BOOL CStandardDialog::OnInitDialog() {
  MoveWindow(hwnd_, 0, 0, 0, 0, FALSE);
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
  SetLayeredWindowAttributes(hwnd_, colourKey_, 0, LWA_COLORKEY);
  return TRUE;
}

void CStandardDialog::OnOK() {
  if (parent()) SendMessageW(parent(), WM_CLOSE, 0, 0);
  EndDialog(IDOK);
}

void CStandardDialog::OnCancel() {
  if (parent()) SendMessageW(parent(), WM_CLOSE, 0, 0);
  EndDialog(IDCANCEL);
}

// ---- CTranslucentDialog ----

CTranslucentDialog::CTranslucentDialog(int templateId, HWND parent) : Dialog(templateId, parent) {}

CTranslucentDialog::~CTranslucentDialog() {
  control_.reset();
  if (hwnd_) {
    KillTimer(hwnd_, kLogoTimer);
    KillTimer(hwnd_, kSpinnerTimer);
  }
  FreeFrameMaps();
  FrameImage.reset();
  LabelBackImage.reset();
}

void CTranslucentDialog::PlaceOnScreen() {
  const int width = FrameImage ? FrameImage->width() : 0;
  const int height = FrameImage ? FrameImage->height() : 0;
  RECT rect{0, 0, width, height};
  AdjustWindowRect(&rect, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = work.left + ((work.right - work.left) - (rect.right - rect.left)) / 2;
  const int top = work.top + ((work.bottom - work.top) - (rect.bottom - rect.top)) / 2;
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  style = (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_POPUP;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_FRAMECHANGED);
}

void CTranslucentDialog::FollowWithControlDialog() {
  if (!control_ || !control_->hwnd()) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  MapWindowPoints(hwnd_, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  SetWindowPos(control_->hwnd(), nullptr, client.left, client.top, client.right - client.left,
               client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CTranslucentDialog::OnInitDialog() {
  if (centre_) PlaceOnScreen();
  SpinnerVisible = false;
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
  blend_ = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  OnInitChildrenWnds();
  // The frame takes its layered picture (fully transparent: it shows nothing
  // until the first tick) before the control dialog exists. Wine's X11 driver
  // gives a window a new native window with an alpha visual at its first
  // UpdateLayeredWindow, stacked above every existing one; done later, that
  // native window would cover the control dialog although the control dialog
  // stays above the frame in the window order, so wine never restacks it.
  PresentEmptyFrame(hwnd_, blend_);
  control_ = CreateStandardDialog();
  if (control_ && !control_->CreateAndShow()) control_.reset();
  // The control dialog starts at 0 x 0: it takes the frame's client area now.
  FollowWithControlDialog();
  logoIndex_ = 0;
  spinnerIndex_ = 0;
  SetTimer(hwnd_, kLogoTimer, kLogoPeriodMs, nullptr);
  SetTimer(hwnd_, kSpinnerTimer, kSpinnerPeriodMs, nullptr);
  return TRUE;
}

void CTranslucentDialog::UpdateView() {
  InvalidateRect(hwnd_, nullptr, FALSE);
  const LONG_PTR exStyle = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
  if (!(exStyle & WS_EX_LAYERED)) SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
  PresentFrame(hwnd_, logoIndex_, spinnerIndex_, SpinnerVisible, blend_);
}

bool CTranslucentDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  switch (message) {
    case WM_ERASEBKGND:
      result = TRUE;
      return true;
    case WM_MOVE:
    case WM_SIZE:
      FollowWithControlDialog();
      return false;
    case WM_LBUTTONDOWN:
      if (drag_) SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
      return false;
    case WM_TIMER:
      if (wParam == kLogoTimer && !LogoFrames.empty()) {
        logoIndex_ = NextFrameIndex(logoIndex_, static_cast<int>(LogoFrames.size()));
        UpdateView();
      } else if (wParam == kSpinnerTimer && !SpinnerFrames.empty()) {
        spinnerIndex_ = NextFrameIndex(spinnerIndex_, static_cast<int>(SpinnerFrames.size()));
        UpdateView();
      }
      return false;
    case WM_FRAME_RENDER:
      if (wParam != 1) {
        UpdateView();
        SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
      }
      result = 1;
      return true;
    case WM_FRAME_MINIMIZE:
      ShowWindow(hwnd_, SW_SHOWMINIMIZED);
      result = 1;
      return true;
    case WM_FRAME_RESTORE:
      ShowWindow(hwnd_, SW_RESTORE);
      SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      result = 1;
      return true;
    default:
      return false;
  }
}

// ---- CTranslucentDlg ----

CTranslucentDlg::CTranslucentDlg(HWND parent) : CTranslucentDialog(IDD_FRAME, parent) {}

std::unique_ptr<CStandardDialog> CTranslucentDlg::CreateStandardDialog() {
  return std::make_unique<CTarvekStartupDlg>(hwnd_);
}
