// play's window: the frame, a borderless per-pixel-alpha window showing the
// background, the animated logo and (while waiting) the spinner, with the
// colour-keyed control dialog kept exactly over it.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "dialogs/dialog.h"
#include "png_image.h"

// Frame messages (nothing in the suite sends them; kept for outside callers).
constexpr UINT WM_FRAME_RENDER = WM_USER + 444;    // 0x5BC: wParam 1 nothing, else compose
constexpr UINT WM_FRAME_MINIMIZE = WM_USER + 445;  // 0x5BD
constexpr UINT WM_FRAME_RESTORE = WM_USER + 446;   // 0x5BE

constexpr UINT_PTR kLogoTimer = 99;
constexpr UINT kLogoPeriodMs = 35;
constexpr UINT_PTR kSpinnerTimer = 12306;
constexpr UINT kSpinnerPeriodMs = 90;
constexpr POINT kLogoOrigin = {275, 59};
constexpr POINT kSpinnerOrigin = {378, 321};

// Set and cleared by the control dialog on the frame's thread.
extern std::atomic<bool> SpinnerVisible;

// The next animation key: index + 1 while index < count - 1, else 1 (so the
// last key is never shown).
int NextFrameIndex(int index, int count);

// Draws the frame picture into dc (a 32-bit section of the background's size
// selected into a memory context): background, logo key logoIndex, spinner key
// spinnerIndex when spinner is set.
void ComposeFrame(HDC dc, int logoIndex, int spinnerIndex, bool spinner);
void ComposeFrame(Gdiplus::Graphics& graphics, int logoIndex, int spinnerIndex, bool spinner);

// The same into bits, the fully transparent pixels (top-down premultiplied
// ARGB rows of width * 4 bytes) of a section of the background's size: the
// background comes from its kept premultiplied copy when there is one.
void ComposeFramePixels(BYTE* bits, int width, int height, int logoIndex, int spinnerIndex, bool spinner);

// The whole composition shown on window (a layered window): a fresh 32-bit
// section of the background's size, ComposeFramePixels, one UpdateLayeredWindow at
// the window's screen place. False when nothing could be shown this time.
bool PresentFrame(HWND window, int logoIndex, int spinnerIndex, bool spinner, const BLENDFUNCTION& blend);
// The same with a fully transparent picture: the window shows nothing.
bool PresentEmptyFrame(HWND window, const BLENDFUNCTION& blend);

// A dialog whose black pixels are see-through; its OK and cancel close its parent.
class CStandardDialog : public dlg::Dialog {
 public:
  CStandardDialog(int templateId, HWND parent, COLORREF colourKey) : Dialog(templateId, parent), colourKey_(colourKey) {}

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  COLORREF colourKey_;
};

class IRenderListener {
 public:
  virtual ~IRenderListener() = default;
  virtual void OnRenderRequest() = 0;
};

class CTranslucentDialog : public dlg::Dialog, public IRenderListener {
 public:
  CTranslucentDialog(int templateId, HWND parent);
  ~CTranslucentDialog() override;

  // Composes the frame and shows it with one UpdateLayeredWindow.
  void UpdateView();
  void OnRenderRequest() override { UpdateView(); }
  CStandardDialog* controlDialog() const { return control_.get(); }

 protected:
  virtual std::unique_ptr<CStandardDialog> CreateStandardDialog() = 0;
  virtual void OnInitChildrenWnds() = 0;
  BOOL OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void PlaceOnScreen();
  void FollowWithControlDialog();

  BLENDFUNCTION blend_{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  bool drag_ = true;
  bool centre_ = true;
  std::unique_ptr<CStandardDialog> control_;
  int logoIndex_ = 0;
  int spinnerIndex_ = 0;
};

// play's frame (template 156), holding the control dialog.
class CTranslucentDlg : public CTranslucentDialog {
 public:
  explicit CTranslucentDlg(HWND parent = nullptr);

 protected:
  std::unique_ptr<CStandardDialog> CreateStandardDialog() override;
  void OnInitChildrenWnds() override {}
};
