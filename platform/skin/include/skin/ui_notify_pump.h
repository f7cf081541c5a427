// Dispatches notifications through a map of type -> handler, or, for a
// control that belongs to a virtual window, through that window's pump.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "skin/ui_base.h"

namespace DuiLib {

class CNotifyPump {
 public:
  using Handler = std::function<void(TNotifyUI&)>;
  CNotifyPump() = default;
  virtual ~CNotifyPump() = default;
  CNotifyPump(const CNotifyPump&) = delete;
  CNotifyPump& operator=(const CNotifyPump&) = delete;

  bool AddVirtualWnd(const std::wstring& name, CNotifyPump* pump);
  bool RemoveVirtualWnd(const std::wstring& name);
  // A notification from a control of a registered virtual window goes to
  // that pump's map; any other to this pump's own map. True when a handler ran.
  bool NotifyPump(TNotifyUI& msg);

 protected:
  void OnNotify(const wchar_t* type, Handler handler) { m_handlers[type] = std::move(handler); }

 private:
  bool LoopDispatch(TNotifyUI& msg);
  std::map<std::wstring, Handler> m_handlers;
  std::map<std::wstring, CNotifyPump*> m_virtualWnds;
};

}  // namespace DuiLib
