/*
 * Keeps process-wide state (module instance, resource folder, GDI+ token and image cache) and
 * per-window state: the root control tree, a name index, notifier and filter lists, and the
 * pressed control. A window hands its messages to MessageHandler, which first offers them to the
 * filters. It then paints the tree through an off-screen buffer and turns a left-button press and
 * release on the same control into Activate. SendNotify builds a TNotifyUI and gives it to every
 * notifier. Term frees the cached GDI+ images before shutting GDI+ down.
 */
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>

#include "dialogs/scoped_gdi.h"
#include "skin/ui_manager.h"

namespace DuiLib {

namespace {

constexpr size_t kModulePathChars = 260;  // MAX_PATH: the module file name

// Null means the process's own module, as GetInstance shows.
HINSTANCE g_instance = nullptr;
std::wstring g_resourcePath;
ULONG_PTR g_gdiplusToken = 0;
// Images by file name, loaded once; freed by Term.
std::map<std::wstring, std::unique_ptr<Gdiplus::Image>>& Images() {
  static std::map<std::wstring, std::unique_ptr<Gdiplus::Image>> images;
  return images;
}

// GDI+ is started lazily on the first image load, and only once.
void StartGdiplus() {
  if (g_gdiplusToken) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
}

}  // namespace

CPaintManagerUI::~CPaintManagerUI() = default;

void CPaintManagerUI::SetInstance(HINSTANCE instance) { g_instance = instance; }
HINSTANCE CPaintManagerUI::GetInstance() { return g_instance ? g_instance : GetModuleHandleW(nullptr); }

// Returns the module's folder, ending in a backslash. It is empty when the name fills the whole
// buffer, which means it was cut short, or when the name has no backslash.
std::wstring CPaintManagerUI::GetInstancePath() {
  wchar_t path[kModulePathChars] = {};
  const DWORD length = GetModuleFileNameW(GetInstance(), path, kModulePathChars);
  if (length == 0 || length >= kModulePathChars) return std::wstring();
  std::wstring folder(path, length);
  const size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

void CPaintManagerUI::SetResourcePath(const wchar_t* path) {
  g_resourcePath = path ? path : L"";
  // A trailing backslash is added so file names can simply be appended: "skin" becomes "skin\".
  if (!g_resourcePath.empty() && g_resourcePath.back() != L'\\') g_resourcePath += L'\\';
  // Images of another folder are other images.
  Images().clear();
}

const std::wstring& CPaintManagerUI::GetResourcePath() { return g_resourcePath; }

// A cached entry is returned as stored, and that includes nullptr for an earlier failure. Returned
// pointers stay valid until SetResourcePath or Term clears the cache.
Gdiplus::Image* CPaintManagerUI::GetImage(const std::wstring& name) {
  auto found = Images().find(name);
  if (found != Images().end()) return found->second.get();
  StartGdiplus();
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromFile((g_resourcePath + name).c_str()));
  if (image && image->GetLastStatus() != Gdiplus::Ok) image.reset();
  Gdiplus::Image* result = image.get();
  Images()[name] = std::move(image);  // a failure is remembered too: tried once
  return result;
}

void CPaintManagerUI::MessageLoop() {
  MSG msg{};
  // Stops on WM_QUIT, for which GetMessageW returns 0, or on an error, for which it returns -1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CPaintManagerUI::Term() {
  Images().clear();
  if (g_gdiplusToken) {
    Gdiplus::GdiplusShutdown(g_gdiplusToken);
    g_gdiplusToken = 0;
  }
}

void CPaintManagerUI::Init(HWND window) { m_hWnd = window; }

// reset deletes any earlier tree, so the name index and the pressed pointer, which point into that
// tree, are cleared.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  m_root.reset(root);
  m_names.clear();
  m_pPressed = nullptr;
  if (!root) return false;
  root->SetManager(this, nullptr);
  RegisterNames(root);
  return true;
}

// Pre-order walk: each control is indexed and given DoInit before its children.
void CPaintManagerUI::RegisterNames(CControlUI* control) {
  if (!control->GetName().empty()) m_names.emplace(control->GetName(), control);
  control->DoInit();
  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i) RegisterNames(container->GetItemAt(i));
  }
}

// Finds the control's old entry by its value, since the old name is no longer known, then indexes
// the control under its current name; an empty name leaves it unindexed.
void CPaintManagerUI::NameChanged(CControlUI* control) {
  for (auto it = m_names.begin(); it != m_names.end(); ++it) {
    if (it->second == control) {
      m_names.erase(it);
      break;
    }
  }
  if (!control->GetName().empty()) m_names.emplace(control->GetName(), control);
}

CControlUI* CPaintManagerUI::FindControl(const wchar_t* name) const {
  if (!name) return nullptr;
  auto found = m_names.find(name);
  return found == m_names.end() ? nullptr : found->second;
}

CControlUI* CPaintManagerUI::FindControl(POINT point) const { return m_root ? m_root->FindControlAt(point) : nullptr; }

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  // A notifier that is already listed is not added twice.
  if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) m_notifiers.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier), m_notifiers.end());
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end()) m_filters.push_back(filter);
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), filter), m_filters.end());
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = sender;
  // Carries the sender's virtual window name so a pump can route the notification.
  msg.sVirtualWnd = sender ? sender->GetVirtualWnd() : std::wstring();
  msg.wParam = wParam;
  msg.lParam = lParam;
  // A notifier may close the window; work on a copy of the list.
  const std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
  // FALSE: no background erase, since Paint covers the whole client area.
  if (m_hWnd) InvalidateRect(m_hWnd, &rc, FALSE);
}

void CPaintManagerUI::Paint() {
  dlg::ScopedPaint paint(m_hWnd);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // Drawn into memory first, then copied in one go: no flicker.
  dlg::MemoryCanvas canvas(paint.get(), client.right, client.bottom);
  if (!canvas.valid()) return;
  // The manager's colour is always filled; its alpha byte is ignored here.
  dlg::ScopedBrush brush(CreateSolidBrush(RGB((m_dwBkColor >> 16) & 0xFF, (m_dwBkColor >> 8) & 0xFF,
                                              m_dwBkColor & 0xFF)));
  FillRect(canvas.get(), &client, brush.get());
  if (m_root) m_root->DoPaint(canvas.get());
  BitBlt(paint.get(), 0, 0, client.right, client.bottom, canvas.get(), 0, 0, SRCCOPY);
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Filters see every message first, in the order they were added, over a copy of the list. The
  // first filter that sets handled ends processing with its result.
  for (IMessageFilterUI* filter : std::vector<IMessageFilterUI*>(m_filters)) {
    bool handled = false;
    const LRESULT filtered = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      result = filtered;
      return true;
    }
  }
  // Signed shorts keep coordinates negative when the cursor is left of or above the client area
  // during capture.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (uMsg) {
    case WM_ERASEBKGND:
      // Returning 1 reports the background as erased, which avoids a separate erase before each
      // paint.
      result = 1;
      return true;
    case WM_PAINT:
      Paint();
      result = 0;
      return true;
    case WM_LBUTTONDOWN: {
      // A press records the control under the cursor and captures the mouse, so the release
      // arrives even if it happens outside the window.
      CControlUI* control = FindControl(point);
      m_pPressed = control;
      if (control) SetCapture(m_hWnd);
      result = 0;
      return true;
    }
    case WM_LBUTTONUP: {
      CControlUI* pressed = m_pPressed;
      m_pPressed = nullptr;
      if (GetCapture() == m_hWnd) ReleaseCapture();
      // Clicks only if the release lands on the control that was pressed; moving off before
      // releasing cancels the click.
      if (pressed && FindControl(point) == pressed) pressed->Activate();
      result = 0;
      return true;
    }
    case WM_LBUTTONDBLCLK: {
      CControlUI* control = FindControl(point);
      // The second press also counts as a press, so its release clicks too.
      m_pPressed = control;
      if (control) SetCapture(m_hWnd);
      if (control) SendNotify(control, L"dbclick");
      result = 0;
      return true;
    }
    default:
      // false lets the window's own handling go on.
      return false;
  }
}

}  // namespace DuiLib
