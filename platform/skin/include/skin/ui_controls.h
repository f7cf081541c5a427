// The kit's controls. Each sits at an absolute position in its window's
// client area (pos="left,top,right,bottom" in the skin). GetClass() gives the
// kind name: the skin element's name followed by "UI".
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace DuiLib {

class CPaintManagerUI;

class CControlUI {
 public:
  CControlUI() = default;
  virtual ~CControlUI() = default;
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual const wchar_t* GetClass() const { return L"ControlUI"; }
  const std::wstring& GetName() const { return m_sName; }
  void SetName(const wchar_t* name) { m_sName = name ? name : L""; }

  CPaintManagerUI* GetManager() const { return m_pManager; }
  CControlUI* GetParent() const { return m_pParent; }
  // Called by the manager when the skin is attached (native children are
  // made here).
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);
  virtual void DoInit() {}

  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc);
  // Own visibility and the visibility inherited from the parent.
  bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  virtual void SetVisible(bool visible = true);
  virtual void SetInternVisible(bool visible = true);

  const std::wstring& GetText() const { return m_sText; }
  virtual void SetText(const wchar_t* text);
  const std::wstring& GetBkImage() const { return m_sBkImage; }
  void SetBkImage(const wchar_t* image);
  DWORD GetBkColor() const { return m_dwBkColor; }
  void SetBkColor(DWORD argb);
  void SetTextColor(DWORD argb);
  // The virtual window of this control, else of the nearest parent with one.
  std::wstring GetVirtualWnd() const;

  // Reacts to a click (buttons and options); false for controls that do not.
  virtual bool Activate() { return false; }
  virtual void SetAttribute(const wchar_t* name, const wchar_t* value);
  // The deepest visible control under the point (client coordinates).
  virtual CControlUI* FindControlAt(POINT point);
  virtual void DoPaint(HDC dc);
  void Invalidate();

 protected:
  void PaintBackground(HDC dc, DWORD colour, const std::wstring& image);
  void PaintText(HDC dc, const RECT& rc);

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  std::wstring m_sName;
  std::wstring m_sText;
  std::wstring m_sBkImage;
  std::wstring m_sVirtualWnd;
  RECT m_rcItem{};
  DWORD m_dwBkColor = 0;
  DWORD m_dwTextColor = 0xFF000000;
  int m_nFontSize = 12;
  UINT m_uTextStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  bool m_bVisible = true;
  bool m_bInternVisible = true;
};

// Holds children (owned) at their own absolute positions; the skin's root.
class CContainerUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"ContainerUI"; }
  void Add(CControlUI* control);
  int GetCount() const { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int index) const { return m_items[static_cast<size_t>(index)].get(); }
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  CControlUI* FindControlAt(POINT point) override;
  void DoPaint(HDC dc) override;

 private:
  std::vector<std::unique_ptr<CControlUI>> m_items;
};

class CLabelUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"LabelUI"; }
};

class CTextUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override { return L"TextUI"; }
};

// Sends "click" when pressed and released over it.
class CButtonUI : public CLabelUI {
 public:
  CButtonUI() { m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }
  const wchar_t* GetClass() const override { return L"ButtonUI"; }
  bool Activate() override;
};

// A button that stays selected; options of one group select one another
// away. Selecting sends "selectchanged".
class COptionUI : public CButtonUI {
 public:
  const wchar_t* GetClass() const override { return L"OptionUI"; }
  bool Activate() override;
  bool IsSelected() const { return m_bSelected; }
  void Selected(bool selected);
  const std::wstring& GetGroup() const { return m_sGroup; }
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void DoPaint(HDC dc) override;

 private:
  std::wstring m_sGroup;
  std::wstring m_sSelectedImage;
  DWORD m_dwSelectedBkColor = 0;
  bool m_bSelected = false;
};

// A bar filled from the left to value between min and max.
class CProgressUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override { return L"ProgressUI"; }
  int GetValue() const { return m_nValue; }
  void SetValue(int value);
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void DoPaint(HDC dc) override;

 private:
  int m_nMin = 0, m_nMax = 100, m_nValue = 0;
  DWORD m_dwForeColor = 0xFF3080F0;
};

// Moves and sizes a window hosted by control to the control's rectangle
// (client coordinates of the manager's window; screen coordinates when the
// hosted window is not its child), without activating it or changing its
// z-order, and shows it only while the control is visible. Nothing without
// a hosted window or a manager.
void FollowControl(HWND hosted, const CControlUI& control);

// A native edit child window; its text is the window's.
class CEditUI : public CLabelUI {
 public:
  ~CEditUI() override;
  const wchar_t* GetClass() const override { return L"EditUI"; }
  void DoInit() override;
  void SetPos(RECT rc) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetText(const wchar_t* text) override;
  // The edit window's current text (what the user typed).
  std::wstring GetEditText() const;
  HWND GetEditWindow() const { return m_hEdit; }

 private:
  void FollowPlace();
  HWND m_hEdit = nullptr;
};

}  // namespace DuiLib
