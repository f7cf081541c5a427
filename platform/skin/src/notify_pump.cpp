/*
 * Routes a notification by its type: a message that names a registered virtual window goes to that
 * pump's handlers, and any other message goes to this pump's handler map.
 */
#include "skin/ui_notify_pump.h"

namespace DuiLib {

bool CNotifyPump::AddVirtualWnd(const std::wstring& name, CNotifyPump* pump) {
  if (name.empty() || !pump) return false;
  return m_virtualWnds.emplace(name, pump).second;
}

bool CNotifyPump::RemoveVirtualWnd(const std::wstring& name) { return m_virtualWnds.erase(name) != 0; }

bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
  if (!msg.sVirtualWnd.empty()) {
    auto found = m_virtualWnds.find(msg.sVirtualWnd);
    // If the named pump has no handler for the type, false is returned without trying this pump.
    if (found != m_virtualWnds.end()) return found->second->LoopDispatch(msg);
  }
  return LoopDispatch(msg);
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
  auto found = m_handlers.find(msg.sType);
  if (found == m_handlers.end()) return false;
  found->second(msg);
  return true;
}

}  // namespace DuiLib
