// Builds a control tree from a skin file (XML, UTF-8) of the resource folder.
// The root element "Window" takes size="cx,cy", caption="l,t,r,b" and
// bkcolor/bkimage; its children are Control, Label, Text, Button, Option,
// Progress, Edit, WebBrowser and Container elements, or names registered with
// CControlFactory, or names the callback makes. Unknown names are skipped.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "skin/ui_base.h"
#include "skin/ui_controls.h"

namespace DuiLib {

class CPaintManagerUI;

// Control kinds a program adds by name ("CWndUI").
class CControlFactory {
 public:
  using CreateClass = CControlUI* (*)();
  static CControlFactory* GetInstance();
  void RegistControl(const std::wstring& name, CreateClass create);
  CControlUI* CreateControl(const std::wstring& name) const;

 private:
  std::map<std::wstring, CreateClass> m_classes;
};

class CDialogBuilder {
 public:
  // The root, attached to manager; null when the file cannot be read or is
  // not a skin (no "Window" root). *error then says why.
  static CControlUI* Create(const wchar_t* skinFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                            std::wstring* error);
};

}  // namespace DuiLib
