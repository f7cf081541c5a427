/*
 * Implements the control kinds: setters that repaint the control's rectangle through the manager,
 * attribute parsing from skin text, hit testing, GDI and GDI+ painting, and the click and
 * selection behaviour of buttons and options. Containers pass their manager and their visibility
 * down to their children, paint the children in order and hit-test them in reverse. Edit controls
 * keep a real child window that FollowControl places over the control's rectangle whenever its
 * position or visibility changes.
 */
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

#include "dialogs/scoped_gdi.h"
#include "skin/ui_controls.h"
#include "skin/ui_manager.h"
#include "skin_values.h"

namespace DuiLib {

namespace {

// Drops the alpha byte, which COLORREF has no room for; for example, 0xFF336699 becomes
// RGB(0x33,0x66,0x99).
COLORREF Rgb(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }
// An alpha of 0 means no fill at all; any other alpha paints fully opaque.
bool Opaque(DWORD argb) { return (argb >> 24) != 0; }

void Fill(HDC dc, const RECT& rc, DWORD argb) {
  if (!Opaque(argb)) return;
  dlg::ScopedBrush brush(CreateSolidBrush(Rgb(argb)));
  FillRect(dc, &rc, brush.get());
}

// Takes the image from the manager's cache by name and stretches it to the rectangle; a missing or
// unloadable image draws nothing.
void DrawImage(HDC dc, const RECT& rc, const std::wstring& name) {
  if (name.empty()) return;
  Gdiplus::Image* image = CPaintManagerUI::GetImage(name);
  if (!image) return;
  Gdiplus::Graphics graphics(dc);
  graphics.DrawImage(image, static_cast<INT>(rc.left), static_cast<INT>(rc.top), static_cast<INT>(rc.right - rc.left),
                     static_cast<INT>(rc.bottom - rc.top));
}

}  // namespace

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  m_pManager = manager;
  m_pParent = parent;
}

// Invalidating both before and after the move repaints the old area and the new one, so nothing of
// the old position stays on screen.
void CControlUI::SetPos(RECT rc) {
  Invalidate();
  m_rcItem = rc;
  Invalidate();
}

void CControlUI::SetVisible(bool visible) {
  // An unchanged value returns early and causes no repaint.
  if (m_bVisible == visible) return;
  m_bVisible = visible;
  Invalidate();
}

void CControlUI::SetInternVisible(bool visible) {
  m_bInternVisible = visible;
  Invalidate();
}

void CControlUI::SetText(const wchar_t* text) {
  m_sText = text ? text : L"";
  Invalidate();
}

void CControlUI::SetBkImage(const wchar_t* image) {
  m_sBkImage = image ? image : L"";
  Invalidate();
}

void CControlUI::SetBkColor(DWORD argb) {
  m_dwBkColor = argb;
  Invalidate();
}

void CControlUI::SetTextColor(DWORD argb) {
  m_dwTextColor = argb;
  Invalidate();
}

// Returns the nearest virtualwnd set on this control or on one of its ancestors, or empty if there
// is none. SendNotify puts it in each notification so the pump can route it.
std::wstring CControlUI::GetVirtualWnd() const {
  for (const CControlUI* c = this; c; c = c->m_pParent) {
    if (!c->m_sVirtualWnd.empty()) return c->m_sVirtualWnd;
  }
  return std::wstring();
}

// Applies one skin attribute. A value that does not parse leaves its field unchanged, and an
// unknown name is ignored. The fields are written directly, without Invalidate.
void CControlUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  const std::wstring n = name, v = value;
  uint32_t colour = 0;
  int numbers[4] = {};
  if (n == L"name") {
    SetName(value);
  } else if (n == L"pos" && skinvalues::ParseInts(v, numbers, 4)) {
    m_rcItem = {numbers[0], numbers[1], numbers[2], numbers[3]};
  } else if (n == L"text") {
    m_sText = v;
  } else if (n == L"bkimage") {
    m_sBkImage = v;
  } else if (n == L"bkcolor" && skinvalues::ParseColour(v, &colour)) {
    m_dwBkColor = colour;
  } else if (n == L"textcolor" && skinvalues::ParseColour(v, &colour)) {
    m_dwTextColor = colour;
  } else if (n == L"visible") {
    // Any value other than "true" or "1" hides the control.
    m_bVisible = skinvalues::ParseBool(v);
  } else if (n == L"virtualwnd") {
    m_sVirtualWnd = v;
  } else if (n == L"fontsize" && skinvalues::ParseInts(v, numbers, 1)) {
    m_nFontSize = numbers[0];
  } else if (n == L"align") {
    // align replaces the whole text style. For example, "center" gives
    // DT_CENTER|DT_VCENTER|DT_SINGLELINE, and an unknown value gives left alignment.
    const UINT horizontal = v == L"center" ? DT_CENTER : v == L"right" ? DT_RIGHT : DT_LEFT;
    m_uTextStyle = horizontal | DT_VCENTER | DT_SINGLELINE;
  }
}

CControlUI* CControlUI::FindControlAt(POINT point) {
  if (!IsVisible()) return nullptr;
  return PtInRect(&m_rcItem, point) ? this : nullptr;
}

// Does nothing until the control has a manager.
void CControlUI::Invalidate() {
  if (m_pManager) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::PaintBackground(HDC dc, DWORD colour, const std::wstring& image) {
  Fill(dc, m_rcItem, colour);
  DrawImage(dc, m_rcItem, image);
}

// A font is created for each paint. The negative height asks for a character height of m_nFontSize
// pixels. DT_NOPREFIX makes an ampersand draw as itself.
void CControlUI::PaintText(HDC dc, const RECT& rc) {
  if (m_sText.empty()) return;
  dlg::ScopedFont font(CreateFontW(-m_nFontSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                   L"Tahoma"));
  dlg::ScopedSelect select(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, Rgb(m_dwTextColor));
  // DrawTextW takes a writable rectangle, so a copy keeps rc const.
  RECT box = rc;
  DrawTextW(dc, m_sText.c_str(), static_cast<int>(m_sText.size()), &box, m_uTextStyle | DT_NOPREFIX);
}

void CControlUI::DoPaint(HDC dc) {
  if (!IsVisible()) return;
  PaintBackground(dc, m_dwBkColor, m_sBkImage);
  PaintText(dc, m_rcItem);
}

// The child takes the container's manager and parent link, and its intern visibility follows the
// container's.
void CContainerUI::Add(CControlUI* control) {
  if (!control) return;
  m_items.emplace_back(control);
  control->SetManager(m_pManager, this);
  control->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  for (auto& item : m_items) item->SetManager(manager, this);
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // Each child's intern flag is set to this container's IsVisible() after the change.
  for (auto& item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  for (auto& item : m_items) item->SetInternVisible(IsVisible());
}

CControlUI* CContainerUI::FindControlAt(POINT point) {
  if (!IsVisible()) return nullptr;
  // The last child is painted last, so it is the one on top.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    if (CControlUI* found = (*it)->FindControlAt(point)) return found;
  }
  // If no child is hit, the container itself is tested.
  return CControlUI::FindControlAt(point);
}

void CContainerUI::DoPaint(HDC dc) {
  if (!IsVisible()) return;
  // Background first, then the children over it in order.
  CControlUI::DoPaint(dc);
  for (auto& item : m_items) item->DoPaint(dc);
}

// Runs when the left button is released over the control that was pressed, and sends "click" to
// every notifier.
bool CButtonUI::Activate() {
  if (m_pManager) m_pManager->SendNotify(this, L"click");
  return true;
}

// Selects first, so "selectchanged" (sent only on a real change) comes before "click", and click
// handlers already see the option selected.
bool COptionUI::Activate() {
  Selected(true);
  return CButtonUI::Activate();
}

// Group peers are searched for only among the root container's direct children.
void COptionUI::Selected(bool selected) {
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  Invalidate();
  if (!m_pManager) return;
  if (selected && !m_sGroup.empty()) {
    // The other options of the group are deselected (without notifications).
    CControlUI* root = m_pManager->GetRoot();
    auto* container = dynamic_cast<CContainerUI*>(root);
    for (int i = 0; container && i < container->GetCount(); ++i) {
      auto* other = dynamic_cast<COptionUI*>(container->GetItemAt(i));
      if (other && other != this && other->m_sGroup == m_sGroup && other->m_bSelected) {
        other->m_bSelected = false;
        other->Invalidate();
      }
    }
  }
  // Sent on both selection and deselection, only on a real change, and only for this option.
  m_pManager->SendNotify(this, L"selectchanged");
}

// "selected" is stored directly, with no peer deselection and no notification; unknown names fall
// through to the button.
void COptionUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  const std::wstring n = name;
  uint32_t colour = 0;
  if (n == L"group") {
    m_sGroup = value;
  } else if (n == L"selected") {
    m_bSelected = skinvalues::ParseBool(value);
  } else if (n == L"selectedimage") {
    m_sSelectedImage = value;
  } else if (n == L"selectedbkcolor" && skinvalues::ParseColour(value, &colour)) {
    m_dwSelectedBkColor = colour;
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void COptionUI::DoPaint(HDC dc) {
  if (!IsVisible()) return;
  // When selected, an alpha-0 selected colour falls back to the normal background colour, and an
  // empty selected image falls back to the normal image.
  if (m_bSelected) {
    PaintBackground(dc, Opaque(m_dwSelectedBkColor) ? m_dwSelectedBkColor : m_dwBkColor,
                    m_sSelectedImage.empty() ? m_sBkImage : m_sSelectedImage);
  } else {
    PaintBackground(dc, m_dwBkColor, m_sBkImage);
  }
  PaintText(dc, m_rcItem);
}

void CProgressUI::SetValue(int value) {
  // Clamps to the range: with min 0 and max 100, SetValue(150) gives 100 and SetValue(-5) gives 0.
  m_nValue = std::min(std::max(value, m_nMin), m_nMax);
  Invalidate();
}

void CProgressUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  const std::wstring n = name;
  uint32_t colour = 0;
  int number = 0;
  // Attribute values are stored as given, without clamping.
  if (n == L"forecolor" && skinvalues::ParseColour(value, &colour)) {
    m_dwForeColor = colour;
  } else if (n == L"min" && skinvalues::ParseInts(value, &number, 1)) {
    m_nMin = number;
  } else if (n == L"max" && skinvalues::ParseInts(value, &number, 1)) {
    m_nMax = number;
  } else if (n == L"value" && skinvalues::ParseInts(value, &number, 1)) {
    m_nValue = number;
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CProgressUI::DoPaint(HDC dc) {
  if (!IsVisible()) return;
  PaintBackground(dc, m_dwBkColor, m_sBkImage);
  if (m_nMax > m_nMin && m_nValue > m_nMin) {
    RECT fill = m_rcItem;
    const long width = m_rcItem.right - m_rcItem.left;
    // The fill is proportional: width 200, min 0, max 100 and value 25 give 200*25/100 = 50
    // pixels. The product is taken in long long so that width times range cannot overflow int.
    fill.right = m_rcItem.left + static_cast<LONG>(static_cast<long long>(width) * (m_nValue - m_nMin) /
                                                   (m_nMax - m_nMin));
    Fill(dc, fill, m_dwForeColor);
  }
  PaintText(dc, m_rcItem);
}

CEditUI::~CEditUI() {
  // The child window may already have been destroyed along with its parent, hence the IsWindow
  // check.
  if (m_hEdit && IsWindow(m_hEdit)) DestroyWindow(m_hEdit);
}

// Creates the edit window once, and only when the manager already has a paint window. The window
// starts without WS_VISIBLE, and FollowPlace shows it if the control is visible.
void CEditUI::DoInit() {
  if (m_hEdit || !m_pManager || !m_pManager->GetPaintWindow()) return;
  m_hEdit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", m_sText.c_str(), WS_CHILD | ES_AUTOHSCROLL | WS_TABSTOP,
                            m_rcItem.left, m_rcItem.top, m_rcItem.right - m_rcItem.left,
                            m_rcItem.bottom - m_rcItem.top, m_pManager->GetPaintWindow(), nullptr,
                            CPaintManagerUI::GetInstance(), nullptr);
  FollowPlace();
}

// Moves a hosted window over the control's rectangle. The rectangle stays in client coordinates
// when the window is a child of the paint window; otherwise it is offset by the paint window's
// screen origin. The window is shown without activation when the control is visible and hidden
// otherwise.
void FollowControl(HWND hosted, const CControlUI& control) {
  CPaintManagerUI* manager = control.GetManager();
  if (!hosted || !IsWindow(hosted) || !manager) return;
  HWND paint = manager->GetPaintWindow();
  RECT rc = control.GetPos();
  if (::GetParent(hosted) != paint) {
    RECT screen{};
    GetWindowRect(paint, &screen);
    OffsetRect(&rc, screen.left, screen.top);
  }
  SetWindowPos(hosted, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(hosted, control.IsVisible() ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CEditUI::FollowPlace() { FollowControl(m_hEdit, *this); }

void CEditUI::SetPos(RECT rc) {
  // The base call comes first, so GetPos already returns the new rectangle when the window is
  // moved.
  CLabelUI::SetPos(rc);
  FollowPlace();
}

void CEditUI::SetVisible(bool visible) {
  CLabelUI::SetVisible(visible);
  FollowPlace();
}

void CEditUI::SetInternVisible(bool visible) {
  CLabelUI::SetInternVisible(visible);
  FollowPlace();
}

void CEditUI::SetText(const wchar_t* text) {
  CLabelUI::SetText(text);
  if (m_hEdit) SetWindowTextW(m_hEdit, m_sText.c_str());
}

// Reads the live text from the edit window when there is one, else the stored text. The buffer has
// one extra place for the terminator and is cut down to what was copied, or to empty on failure.
std::wstring CEditUI::GetEditText() const {
  if (!m_hEdit) return m_sText;
  const int length = GetWindowTextLengthW(m_hEdit);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(m_hEdit, &text[0], length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace DuiLib
