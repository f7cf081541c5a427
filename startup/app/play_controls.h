// play's owner-drawn controls: the label, the picture progress bar, the
// picture button and the drawn combo box. Each draws into a memory bitmap and
// copies it in one step; each drawing is callable on any device context.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dialogs/control.h"
#include "dialogs/scoped_gdi.h"
#include "png_image.h"

// A text label over the frame: its background is the part of LabelBackImage
// under it, so it blends with the frame.
class CXStatic : public dlg::Control {
 public:
  // Stores the colour and takes the label's place in the frame's client
  // coordinates (the frame: the label's parent's parent); repaints.
  void SetTextColor(COLORREF colour, bool unused = false);
  void SetText(const std::wstring& text);
  const std::wstring& text() const { return text_; }
  RECT place() const { return place_; }
  // Draws the label of client size width x height at (0, 0) of dc.
  void Draw(HDC dc, int width, int height) const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND frame_ = nullptr;
  RECT place_{};
  COLORREF colour_ = 0;
  std::wstring text_;
};

// A picture progress bar: background 304 x 96, fill from x 2 to 304 at y 59,
// and a spark riding at the end of the fill below 98.
class CBmpProgCtrl : public dlg::Control {
 public:
  CBmpProgCtrl();
  void SetRange(int a, int b);
  bool SetPos(int position, const std::wstring& caption);
  int position() const { return position_; }
  // Fill width in pixels for the current position.
  int FillWidth() const;
  void Draw(HDC dc, int width, int height) const;

  static constexpr int kFillLeft = 2;
  static constexpr int kFillTop = 59;
  static constexpr int kFillRight = 304;
  static constexpr int kSparkOffset = 19;
  static constexpr int kSparkTop = 49;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int minimum_ = 1;
  int maximum_ = 100;
  int position_ = 0;
  bool hideFill_ = false;
  std::wstring caption_;
  CGdiPlusPngResource fill_, background_, spark_;
};

// A picture button: background, then the normal, hover or pressed picture.
class CTButton : public dlg::Control {
 public:
  static constexpr int kNormal = 1;
  static constexpr int kPressed = 3;
  static constexpr UINT_PTR kHoverTimer = 1006;

  void SetImages(int normal, int hover, int pressed, int background, int byPosition, int sourceX, int sourceY,
                 int frameBackground);
  void SetTextStyle(COLORREF textColour, COLORREF fillColour, const std::wstring& face, int height, bool bold);
  void SetText(const std::wstring& caption);
  int state() const { return state_; }
  bool hover() const { return hover_; }
  int normalImageId() const { return ids_[0]; }
  int hoverImageId() const { return ids_[1]; }
  int pressedImageId() const { return ids_[2]; }
  int backgroundImageId() const { return ids_[3]; }
  // The picture drawn now: the pressed one when disabled or pressed, else the
  // hover one while the mouse is over it, else the normal one.
  const CGdiPlusPngResource& CurrentPicture(bool disabled) const;
  // The resource id of that picture.
  int CurrentPictureId(bool disabled) const;
  // Timer 1006's work with the cursor inside (true) or outside the button.
  void OnHoverTick(bool inside);
  void Draw(HDC dc, int width, int height, bool disabled) const;
  bool OnDrawItem(const DRAWITEMSTRUCT& item) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnAttached() override;

 private:
  bool hover_ = false;
  bool tracking_ = false;
  int frameBackground_ = 0;
  int ids_[4] = {0, 0, 0, 0};
  int byPosition_ = 0;
  int sourceX_ = 450;
  int sourceY_ = 10;
  int state_ = kNormal;
  CGdiPlusPngResource pictures_[4];
  COLORREF textColour_ = 0;
  std::wstring caption_;
  std::wstring face_;
  bool bold_ = false;
  int fontHeight_ = 0;
  COLORREF fillColour_ = 0;
};

// A drop-down list whose closed face it draws itself (item text and arrow).
class CPngComboBox : public dlg::Control {
 public:
  CPngComboBox();
  void AddItem(const std::wstring& text, int iconId, COLORREF colour);
  void SetItemFont(int height, const std::wstring& face, bool flag, COLORREF colour);
  void SetArrowImages(int pressedId, int normalId);
  size_t ItemCount() const { return items_.size(); }
  // Draws the face for the selection into dc; false (nothing copied) when the
  // selection is not one of the first five items.
  bool Draw(HDC dc, int width, int height, int selection) const;
  bool OnNotify(UINT code) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Item {
    HICON icon;
    std::wstring text;
    COLORREF colour;
  };
  void RepaintFace();

  bool tracking_ = false;
  dlg::ScopedPen border_;
  bool pressed_ = false;
  dlg::ScopedFont font_;
  COLORREF faceFill_ = RGB(0, 0, 0);
  std::vector<Item> items_;
  CGdiPlusPngResource arrowPressed_, arrowNormal_;
};

// Shared by every CTButton: a hover repaint was done and not yet undone.
extern bool ButtonHoverPainted;
