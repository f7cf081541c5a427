// A web browser control hosted through atl.dll: an "AtlAxWin" child window
// created with the text "Shell.Explorer.2".
#pragma once

#include <unknwn.h>

#include "skin/ui_controls.h"

namespace DuiLib {

// Events of the hosted browser; the kit's handlers do nothing.
class CWebBrowserEventHandler {
 public:
  virtual ~CWebBrowserEventHandler() = default;
  virtual void NavigateComplete2(IDispatch* /*browser*/, const wchar_t* /*url*/) {}
};

class CWebBrowserUI : public CControlUI {
 public:
  ~CWebBrowserUI() override;
  const wchar_t* GetClass() const override { return L"WebBrowserUI"; }
  void DoInit() override;
  void SetPos(RECT rc) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  // The hosted control's interface iid (AddRef'd); E_FAIL without a host.
  HRESULT GetControl(REFIID iid, void** out) const;
  HWND GetHostWindow() const { return m_hHost; }

 private:
  void FollowPlace();
  HWND m_hHost = nullptr;
};

}  // namespace DuiLib
