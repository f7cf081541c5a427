/*
 * Provides four owner-drawn controls: a label, a picture progress bar, a picture button and a
 * combo box. Each control paints into a memory canvas of its client size and copies it to the
 * target in one BitBlt, and each answers WM_ERASEBKGND with TRUE because the paint covers the
 * whole client. The label and progress bar paint on WM_PAINT. The button sets itself owner-drawn
 * and paints from OnDrawItem, tracking hover with a 10 ms timer and the shared ButtonHoverPainted
 * flag. The combo box repaints itself and the area around it through RepaintFace whenever its
 * pressed state, hover or selection changes.
 */
#include "play_controls.h"

#include <cwchar>

#include "base/bounded_copy.h"

#include "play_resource_ids.h"

// Set when a button repaints for hover and cleared when any button sees the cursor outside. While
// it is set, a button the cursor enters marks itself hovered but does not invalidate.
bool ButtonHoverPainted = false;

namespace {

constexpr wchar_t kYaHei[] = L"\x5FAE\x8F6F\x96C5\x9ED1";  // 微软雅黑
constexpr int kLabelFontHeight = 21;

HFONT MakeFont(int height, int weight, const std::wstring& face) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfCharSet = DEFAULT_CHARSET;
  base::CopyText(font.lfFaceName, face.c_str());  // at most 31 characters
  return CreateFontIndirectW(&font);
}

// Draws the part (sourceX, sourceY, width, height) of picture 1:1 at (x, y).
void DrawPart(Gdiplus::Graphics& graphics, const CGdiPlusPng& picture, int x, int y, int sourceX, int sourceY,
              int width, int height) {
  // An empty picture or a non-positive size draws nothing; for example, a progress fill of 0
  // pixels.
  if (picture.empty() || width <= 0 || height <= 0) return;
  // The source and destination rectangles have the same size, so the picture is copied 1:1 with no
  // scaling.
  graphics.DrawImage(picture.image(), Gdiplus::Rect(x, y, width, height), sourceX, sourceY, width, height,
                     Gdiplus::UnitPixel);
}

void DrawWhole(Gdiplus::Graphics& graphics, const CGdiPlusPng& picture, int x, int y) {
  DrawPart(graphics, picture, x, y, 0, 0, picture.width(), picture.height());
}

RECT ClientRect(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

// WM_PAINT of a control that draws everything itself.
template <typename DrawFn>
void PaintClient(HWND window, DrawFn draw) {
  dlg::ScopedPaint paint(window);
  const RECT client = ClientRect(window);
  draw(paint.get(), client.right, client.bottom);
}

}  // namespace

// ---- CXStatic ----

void CXStatic::SetTextColor(COLORREF colour, bool) {
  colour_ = colour;
  // The frame is looked up once, on the first call made with a window: it is the label's parent's
  // parent.
  if (!frame_ && hwnd_) {
    HWND parent = GetParent(hwnd_);
    frame_ = parent ? GetParent(parent) : nullptr;
  }
  if (hwnd_) {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    // Two points, so both corners of the screen rectangle are mapped into the frame's client
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, frame_, reinterpret_cast<POINT*>(&rect), 2);
    // place_ is refreshed only here, so a label moved later keeps its old backdrop offset until
    // SetTextColor is called again.
    place_ = rect;
  }
  Invalidate();
}

void CXStatic::SetText(const std::wstring& text) {
  text_ = text;
  Invalidate();
}

void CXStatic::Draw(HDC dc, int width, int height) const {
  {
    // The canvas scope ends before the text is drawn, so the text goes straight onto dc over the
    // copied background.
    dlg::MemoryCanvas canvas(dc, width, height);
    if (!canvas.valid()) return;
    {
      Gdiplus::Graphics graphics(canvas.get());
      // The backdrop is taken from LabelBackImage at the label's own place. A label at (368, 311)
      // in the frame copies the picture's pixels starting at (368, 311), so it blends with the
      // frame.
      if (LabelBackImage) DrawPart(graphics, *LabelBackImage, 0, 0, place_.left, place_.top, width, height);
    }
    BitBlt(dc, 0, 0, width, height, canvas.get(), 0, 0, SRCCOPY);
  }
  // A new font is made on every paint and freed when this scope ends.
  dlg::ScopedFont font(MakeFont(kLabelFontHeight, FW_BOLD, kYaHei));
  dlg::ScopedSelect select(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, colour_);
  RECT rect{0, 0, width, height};
  // There is no DT_CENTER, so the text is left-aligned and vertically centred.
  DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &rect, DT_SINGLELINE | DT_VCENTER);
}

LRESULT CXStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return TRUE;
  if (message == WM_PAINT) {
    PaintClient(hwnd_, [this](HDC dc, int w, int h) { Draw(dc, w, h); });
    return 0;
  }
  return Default(message, wParam, lParam);
}

// ---- CBmpProgCtrl ----

CBmpProgCtrl::CBmpProgCtrl() {
  fill_.Load(IDP_PROGRESS_FILL);
  background_.Load(IDP_PROGRESS_BACK);
  spark_.Load(IDP_PROGRESS_SPARK);
}

void CBmpProgCtrl::SetRange(int a, int b) {
  // The order of the arguments does not matter: SetRange(100, 1) stores the same range as
  // SetRange(1, 100).
  minimum_ = a < b ? a : b;
  maximum_ = a < b ? b : a;
}

bool CBmpProgCtrl::SetPos(int position, const std::wstring& caption) {
  // A position outside the range is refused and leaves both the position and the caption
  // unchanged.
  if (position < minimum_ || position > maximum_) return false;
  position_ = position;
  caption_ = caption;
  Invalidate();
  return true;
}

int CBmpProgCtrl::FillWidth() const {
  // An empty range gives no fill, which also avoids a division by zero.
  if (maximum_ == minimum_) return 0;
  // With range 1..100 and position 50: share = 49 / 99 ≈ 0.495, and 0.495 * 302 = 149.5, which
  // truncates to 149 pixels.
  const double share = static_cast<double>(position_ - minimum_) / (maximum_ - minimum_);
  return static_cast<int>(share * (kFillRight - kFillLeft));
}

void CBmpProgCtrl::Draw(HDC dc, int width, int height) const {
  dlg::MemoryCanvas canvas(dc, width, height);
  if (!canvas.valid()) return;
  {
    Gdiplus::Graphics graphics(canvas.get());
    DrawWhole(graphics, background_, 0, 0);
    const int fill = FillWidth();
    if (fill > 0) {
      // The fill picture is cropped to the fill width from its left edge.
      if (!hideFill_) DrawPart(graphics, fill_, kFillLeft, kFillTop, 0, 0, fill, fill_.height());
      // The spark is drawn only while the position is below 98 and the spark picture loaded.
      if (position_ < 98 && !spark_.empty()) {
        const int spark = spark_.width();
        // When the fill is wider than the spark, the spark's start follows the fill's end. With
        // fill 149 and spark width 40, x = 2 + 19 + 109 = 130. When the fill is narrower, only the
        // spark's rightmost fill pixels show: with fill 10, the source starts at 30.
        if (fill > spark)
          DrawPart(graphics, spark_, kFillLeft + kSparkOffset + (fill - spark), kSparkTop, 0, 0, fill, spark_.height());
        else
          DrawPart(graphics, spark_, kFillLeft + kSparkOffset, kSparkTop, spark - fill, 0, fill, spark_.height());
      }
    }
  }
  BitBlt(dc, 0, 0, width, height, canvas.get(), 0, 0, SRCCOPY);
  // The caption is drawn in white after the copy, so it stays on top of the bar.
  if (!caption_.empty()) {
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    RECT rect{0, 0, width, height};
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
}

LRESULT CBmpProgCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return TRUE;
  if (message == WM_PAINT) {
    PaintClient(hwnd_, [this](HDC dc, int w, int h) { Draw(dc, w, h); });
    return 0;
  }
  return Default(message, wParam, lParam);
}

// ---- CTButton ----

void CTButton::OnAttached() {
  // Adding BS_OWNERDRAW makes the button be drawn through WM_DRAWITEM, and so through OnDrawItem,
  // instead of by the system.
  SetWindowLongPtrW(hwnd_, GWL_STYLE, GetWindowLongPtrW(hwnd_, GWL_STYLE) | BS_OWNERDRAW);
  hover_ = false;
  tracking_ = false;
}

void CTButton::SetImages(int normal, int hover, int pressed, int background, int byPosition, int sourceX,
                         int sourceY, int frameBackground) {
  // Slot order is normal, hover, pressed, background. ids_ is kept parallel to pictures_ so that
  // CurrentPictureId can map a picture back to its id.
  const int ids[4] = {normal, hover, pressed, background};
  for (int i = 0; i < 4; ++i) {
    ids_[i] = ids[i];
    pictures_[i].Load(ids[i]);
  }
  byPosition_ = byPosition;
  sourceX_ = sourceX;
  sourceY_ = sourceY;
  frameBackground_ = frameBackground;
  Invalidate();
}

void CTButton::SetTextStyle(COLORREF textColour, COLORREF fillColour, const std::wstring& face, int height, bool bold) {
  textColour_ = textColour;
  fillColour_ = fillColour;
  face_ = face;
  fontHeight_ = height;
  bold_ = bold;
  Invalidate();
}

void CTButton::SetText(const std::wstring& caption) {
  caption_ = caption;
  Invalidate();
}

const CGdiPlusPngResource& CTButton::CurrentPicture(bool disabled) const {
  // A disabled button shares the pressed picture.
  if (disabled || state_ == kPressed) return pictures_[2];
  if (hover_) return pictures_[1];
  return pictures_[0];
}

int CTButton::CurrentPictureId(bool disabled) const {
  const CGdiPlusPngResource* picture = &CurrentPicture(disabled);
  // The pointer difference is the slot index, 0 to 2 here; slot 3 is never returned by
  // CurrentPicture.
  return ids_[picture - pictures_];
}

void CTButton::OnHoverTick(bool inside) {
  if (inside) {
    hover_ = true;
    // Only the first tick inside repaints; later ticks every 10 ms find the shared flag set.
    if (!ButtonHoverPainted) {
      Invalidate();
      ButtonHoverPainted = true;
    }
    return;
  }
  // Leaving the button also drops the pressed state, stops the timer and ends tracking, so the
  // next mouse move starts the timer again.
  state_ = kNormal;
  hover_ = false;
  ButtonHoverPainted = false;
  if (hwnd_) KillTimer(hwnd_, kHoverTimer);
  tracking_ = false;
  Invalidate();
}

void CTButton::Draw(HDC dc, int width, int height, bool disabled) const {
  dlg::MemoryCanvas canvas(dc, width, height);
  if (!canvas.valid()) return;
  {
    // The fill colour lies under the pictures and shows wherever they are transparent.
    dlg::ScopedBrush fill(CreateSolidBrush(fillColour_));
    RECT client{0, 0, width, height};
    FillRect(canvas.get(), &client, fill.get());
    Gdiplus::Graphics graphics(canvas.get());
    // With frameBackground_ set, the backdrop is the shared FrameImage, and nothing is drawn if it
    // is null. Otherwise the backdrop is the button's own background slot.
    const CGdiPlusPng* background = frameBackground_ ? FrameImage.get() : &pictures_[3];
    if (background) {
      int sourceX = sourceX_, sourceY = sourceY_;
      // With byPosition_ set, the backdrop is cut at the button's place in its parent's client
      // area so it lines up with the parent. Otherwise the fixed offsets are used, 450 and 10 by
      // default.
      if (byPosition_ && hwnd_) {
        RECT rect{};
        GetWindowRect(hwnd_, &rect);
        MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&rect), 2);
        sourceX = rect.left;
        sourceY = rect.top;
      }
      DrawPart(graphics, *background, 0, 0, sourceX, sourceY, width, height);
    }
    DrawWhole(graphics, CurrentPicture(disabled), 0, 0);
  }
  // The caption goes onto the target first and the copy then covers it: the
  // words come from the pictures.
  {
    dlg::ScopedFont font(MakeFont(fontHeight_, bold_ ? FW_HEAVY : FW_NORMAL, face_));
    dlg::ScopedSelect select(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, textColour_);
    RECT rect{0, 0, width, height};
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &rect, DT_SINGLELINE | DT_VCENTER);
  }
  BitBlt(dc, 0, 0, width, height, canvas.get(), 0, 0, SRCCOPY);
}

bool CTButton::OnDrawItem(const DRAWITEMSTRUCT& item) {
  // The size comes from rcItem, and disabled comes from ODS_DISABLED.
  Draw(item.hDC, item.rcItem.right - item.rcItem.left, item.rcItem.bottom - item.rcItem.top,
       (item.itemState & ODS_DISABLED) != 0);
  return true;
}

LRESULT CTButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_MOUSEMOVE:
      // The first mouse move starts a 10 ms timer that compares the cursor with the window
      // rectangle in screen coordinates; OnHoverTick stops the timer once the cursor is outside.
      if (!tracking_) {
        tracking_ = true;
        SetTimer(hwnd_, kHoverTimer, 10, nullptr);
      }
      break;
    case WM_TIMER:
      if (wParam == kHoverTimer) {
        POINT cursor{};
        RECT rect{};
        GetCursorPos(&cursor);
        GetWindowRect(hwnd_, &rect);
        OnHoverTick(PtInRect(&rect, cursor) != 0);
      }
      break;
    case WM_LBUTTONDOWN:
      // The pressed state is not cleared on button up; it lasts until a timer tick finds the
      // cursor outside.
      state_ = kPressed;
      break;
    default:
      break;
  }
  // Every message still goes to Default, so the button keeps its normal click behaviour.
  return Default(message, wParam, lParam);
}

// ---- CPngComboBox ----

CPngComboBox::CPngComboBox()
    : border_(CreatePen(PS_SOLID, 1, RGB(89, 80, 47))), font_(MakeFont(12, FW_NORMAL, kYaHei)) {}

void CPngComboBox::AddItem(const std::wstring& text, int iconId, COLORREF colour) {
  // An iconId of 0 means no icon, and the item's text then starts at x 5.
  HICON icon = iconId ? LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId)) : nullptr;
  items_.push_back({icon, text, colour});
  // Items added before the window exists go only into items_ and not into the list.
  if (hwnd_) SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void CPngComboBox::SetItemFont(int height, const std::wstring& face, bool, COLORREF) {
  // The flag and colour arguments are ignored, and the weight is always bold.
  font_.reset(MakeFont(height, FW_BOLD, face));
}

void CPngComboBox::SetArrowImages(int pressedId, int normalId) {
  // The two arrows load both-or-neither; if either fails, both are released and Draw falls back to
  // the system arrow.
  if (!arrowPressed_.Load(pressedId) || !arrowNormal_.Load(normalId)) {
    arrowPressed_.Release();
    arrowNormal_.Release();
  }
}

bool CPngComboBox::Draw(HDC dc, int width, int height, int selection) const {
  dlg::MemoryCanvas canvas(dc, width, height);
  if (!canvas.valid()) return false;
  {
    dlg::ScopedBrush fill(CreateSolidBrush(faceFill_));
    dlg::ScopedSelect pen(canvas.get(), border_.get());
    dlg::ScopedSelect brush(canvas.get(), fill.get());
    Rectangle(canvas.get(), 0, 0, width, height);
  }
  constexpr int kFaceItems = 5;
  // A selection of -1 (nothing selected) or past the first five items returns false after filling
  // the canvas but before the copy, so nothing reaches dc.
  if (selection < 0 || selection >= kFaceItems || static_cast<size_t>(selection) >= items_.size()) return false;
  const Item& item = items_[static_cast<size_t>(selection)];
  SetBkMode(canvas.get(), TRANSPARENT);
  // With an icon, the text starts at 26: the 16-pixel icon at x 5 plus a 5-pixel gap.
  int textLeft = 5;
  if (item.icon) {
    DrawIconEx(canvas.get(), 5, 4, item.icon, 16, 16, 0, nullptr, DI_NORMAL);
    textLeft = 26;
  }
  constexpr int kArrowSize = 22;
  {
    dlg::ScopedSelect font(canvas.get(), font_.get());
    ::SetTextColor(canvas.get(), item.colour);
    // The text stops short of the 22-pixel arrow square and is cut with an ellipsis.
    RECT text{textLeft, 0, width - kArrowSize, height};
    DrawTextW(canvas.get(), item.text.c_str(), static_cast<int>(item.text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  }
  if (!arrowNormal_.empty()) {
    Gdiplus::Graphics graphics(canvas.get());
    const CGdiPlusPng& arrow = pressed_ ? arrowPressed_ : arrowNormal_;
    graphics.DrawImage(arrow.image(), width - kArrowSize, 1, kArrowSize, kArrowSize);
  } else {
    RECT arrow{width - kArrowSize, 1, width, 1 + kArrowSize};
    // This is the fallback when no arrow pictures are loaded: the system combo arrow, pushed while
    // pressed.
    DrawFrameControl(canvas.get(), &arrow, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | DFCS_FLAT | (pressed_ ? DFCS_PUSHED : 0));
  }
  BitBlt(dc, 0, 0, width, height, canvas.get(), 0, 0, SRCCOPY);
  return true;
}

// Invalidates the parent's area under the combo box, grown by 2 pixels on each side, as well as
// the control itself, so the face and its surroundings repaint together.
void CPngComboBox::RepaintFace() {
  HWND parent = GetParent(hwnd_);
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  InflateRect(&rect, 2, 2);
  InvalidateRect(parent, &rect, FALSE);
  Invalidate();
}

LRESULT CPngComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      // The selection is read before painting starts and passed into the drawing.
      const int selection = static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0));
      PaintClient(hwnd_, [this, selection](HDC dc, int w, int h) { Draw(dc, w, h, selection); });
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      // The press lasts from button down to button up; the message still reaches Default
      // afterwards so the list keeps its own handling.
      pressed_ = message == WM_LBUTTONDOWN;
      RepaintFace();
      break;
    case WM_MOUSEMOVE:
      if (!tracking_) {
        // Asks for WM_MOUSELEAVE. tracking_ takes the call's result, so a failed request is
        // retried on the next mouse move.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
        tracking_ = TrackMouseEvent(&track) != 0;
        RepaintFace();
      }
      break;
    case WM_MOUSELEAVE:
      tracking_ = false;
      RepaintFace();
      break;
    case CB_SETCURSEL: {
      // The default handling runs first so the new selection is already set when the repaint reads
      // it.
      const LRESULT result = Default(message, wParam, lParam);
      RepaintFace();
      return result;
    }
    default:
      break;
  }
  return Default(message, wParam, lParam);
}

bool CPngComboBox::OnNotify(UINT code) {
  if (code == CBN_SELCHANGE) RepaintFace();
  return false;
}
